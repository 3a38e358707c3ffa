#pragma once
// What the real-browser layer needs from below: facts of X client windows that the window
// model does not carry, and the browsers' frames read over the accessibility bus. The X11
// backend and the accessibility reader answer them; tests answer them from a table.

#include "platform/Types.h"
#include "platform/linux/AtSpiBrowserReader.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pw::platform {

class BrowserClientFacts {
  public:
    virtual ~BrowserClientFacts() = default;
    // The instance part of WM_CLASS ("" when unknown or gone).
    virtual std::string instanceName(Hwnd w) = 0;
    // A window manager manages the window (WM_STATE is set).
    virtual bool isManagedClient(Hwnd w) = 0;
    // Asks the window to close (WM_DELETE_WINDOW) and never more; false when it cannot be asked.
    virtual bool askToClose(Hwnd w) = 0;
    // The process's command line, program first (/proc/<pid>/cmdline, see
    // SplitJoinedCommandLine); empty when it is gone or not readable.
    virtual std::vector<std::string> processArguments(ProcessId pid);
};

// Chromium writes its process title over its arguments: /proc/<pid>/cmdline then holds them as
// one string joined by spaces. It is cut before every " -"; a word after an option without a
// value (an address) is dropped, and an option's value loses trailing words until it names a
// path that `exists` (a folder name may hold spaces, the addresses after it may not).
std::vector<std::string> SplitJoinedCommandLine(std::string_view text,
                                                const std::function<bool(const std::string&)>& exists);

class BrowserFrameSource {
  public:
    virtual ~BrowserFrameSource() = default;
    virtual bool enableAccessibility() = 0;
    virtual void request(const std::vector<ProcessId>& pids) = 0;
    virtual std::optional<std::vector<TBrowserFrame>> frames(ProcessId pid) const = 0;
    virtual bool isInaccessible(ProcessId pid) const = 0;
    virtual int changeDescriptor() const = 0;
    virtual bool takeAnswers() = 0;
};

} // namespace pw::platform
