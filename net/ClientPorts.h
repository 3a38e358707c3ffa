#pragma once
// What the server client needs of the main window and the event loop. The Qt main window
// implements these; tests fake them.

#include <functional>
#include <memory>
#include <string>

namespace pw {

// The synchronous call into the main thread. Runs `fn` in the main thread and returns when
// it has run; an exception `fn` raises is raised again in the caller. Called from the
// main thread itself it simply runs `fn`.
class MainThread {
  public:
    virtual ~MainThread() = default;
    virtual void call(const std::function<void()>& fn) = 0;
};

// The tray icon's animation image lists.
enum class TTrayImages : int { imglstSend = 0, imglstReceive = 1 };

// While animating, the tray icon shows the images of the current list in turn at this interval.
inline constexpr int kTrayAnimationIntervalMs = 100;

// The main window's parts the server client drives.
class ClientWindow {
  public:
    virtual ~ClientWindow() = default;
    // Text of the second panel (index 1) of stsbrMain.
    virtual void SetStatusText(const std::string& text) = 0;
    // cltrcnMain: the image list to cycle through, and the animation on or off.
    virtual void SetTrayAnimationImages(TTrayImages images) = 0;
    virtual void SetTrayAnimation(bool on) = 0;
    // pgcntrlMainChange: redraws the list page that is shown.
    virtual void RefreshListPage() = 0;
    // Runs what the main thread has pending (repaints, queued calls from the worker) and returns.
    virtual void ProcessMessages() = 0;
};

// The wait window (TfrmWait) a blocking request shows; it goes when the object is destroyed.
class WaitWindow {
  public:
    virtual ~WaitWindow() = default;
};
using WaitWindowFactory = std::function<std::unique_ptr<WaitWindow>()>;

// The input dialog of the "Set username" command.
class InputDialog {
  public:
    virtual ~InputDialog() = default;
    // Shows the dialog with `value` as its text; true (and `value` set) on OK.
    virtual bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) = 0;
};

// Receivers of the forum load's three raw texts (forum, poll and vote data). Called from the
// connection thread; the receivers are read only after it has ended.
class VeroTextReceiver {
  public:
    virtual ~VeroTextReceiver() = default;
    virtual void SetForumRawData(const std::string& text) = 0;
    virtual void SetPollData(const std::string& text) = 0;
    virtual void SetVoteData(const std::string& text) = 0;
};

// A receiver that just keeps the texts, for the forum window to parse after a load.
struct TVeroTexts : VeroTextReceiver {
    std::string Forum, Polls, Votes;
    void SetForumRawData(const std::string& text) override { Forum = text; }
    void SetPollData(const std::string& text) override { Polls = text; }
    void SetVoteData(const std::string& text) override { Votes = text; }
};

} // namespace pw
