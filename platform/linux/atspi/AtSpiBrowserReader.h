#pragma once
// Reads real browsers' windows (frames) through the accessibility bus (AT-SPI over D-Bus): the
// address of the page each shows (its document's, never what the address field holds while
// the user edits it), how many pages (tabs) it holds, whether its address field is read-only. Never blocks its caller: request() starts asynchronous reads on
// the reader's own thread; frames() gives the latest complete answer.
#include "platform/Types.h"
#include "platform/linux/browsers/BrowserWindowPorts.h" // TBrowserFrame

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pw::platform {


class AtSpiBrowserReader {
  public:
    // Owns a thread; connects lazily; harmless without a session bus. Qt's event loops need an
    // application object: a program makes its QApplication before the reader; without one the
    // reader makes a QCoreApplication that stays to the end of the process.
    AtSpiBrowserReader();
    ~AtSpiBrowserReader(); // returns promptly even when a browser process is stopped
    AtSpiBrowserReader(const AtSpiBrowserReader&) = delete;
    AtSpiBrowserReader& operator=(const AtSpiBrowserReader&) = delete;

    // Switches accessibility on for the session (org.a11y.Status.IsEnabled = true).
    // False when no session bus answered.
    bool enableAccessibility();
    // Starts an asynchronous read of these processes' frames (at most one read in flight per
    // process; ~200 ms time-outs); returns at once.
    void request(const std::vector<ProcessId>& pids);
    // The latest complete answer for a process: its frames in creation order (the order that
    // pairs them with the process's X windows by growing window id). nullopt: nothing read yet.
    std::optional<std::vector<TBrowserFrame>> frames(ProcessId pid) const;
    // A requested process that has no application on the accessibility bus (e.g. a Chromium
    // started before accessibility was switched on).
    bool isInaccessible(ProcessId pid) const;
    // Readable when answers arrived since the last takeAnswers(): lets the scan wake at once.
    int changeDescriptor() const;
    bool takeAnswers();

  private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace pw::platform
