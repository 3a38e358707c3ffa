#pragma once
// What the real-browser layer needs from below: facts of X client windows that the window
// model does not carry, and the browsers' frames read over the accessibility bus. The X11
// backend and the accessibility reader answer them; tests answer them from a table.

#include "platform/Types.h"
#include "platform/linux/AtSpiBrowserReader.h"

#include <optional>
#include <string>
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
};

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
