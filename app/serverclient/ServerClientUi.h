#pragma once
// The main window's server client: the synchronous call into the UI thread, the status panel,
// tray animation, wait window and input dialog the requests use, and the commands "Upload
// blacklists", "Download blacklists", "Set username", "Check for updates" and "Update
// information..." with their enabling rules and the automatic check's timer.

#include "net/ClientContext.h"
#include "net/UpdateCheck.h"

#include <QObject>

#include <exception>
#include <functional>
#include <string>

class QAction;
class QWidget;

namespace pw {
class TSettings;
struct TBlexLists;
} // namespace pw

namespace pw::app {

class TTrayIcon;

// Runs a function on the thread of `target` and waits for it; its exception is raised again
// in the caller.
class TQtMainThread : public MainThread {
  public:
    explicit TQtMainThread(QObject* target, std::function<void()> afterCall = {})
        : target_(target), afterCall_(std::move(afterCall)) {}
    void call(const std::function<void()>& fn) override;

  private:
    QObject* target_;
    std::function<void()> afterCall_;
};

class TServerClientUi : public QObject, public ClientWindow, public InputDialog {
    Q_OBJECT
  public:
    struct Parts {
        QWidget* window = nullptr; // the main window: parent of the dialogs, disabled by the wait window
        std::string programFolder;
        std::function<TTrayIcon*()> tray; // the tray icon comes after the actions
        std::function<void(const std::string&)> setStatusText;
        std::function<void()> refreshListPage;
        std::function<bool()> isAway;
        std::function<TDateTime()> now;
    };

    explicit TServerClientUi(Parts parts);
    ~TServerClientUi() override;

    // Once the settings, lists and notices exist. From then on errors no other code handles
    // go to HandleException.
    void Bind(TSettings* settings, const TBlexLists& lists, Notices* notices);
    // Lets a running request give up and frees it; the main window calls it before it frees anything.
    void FreeConnectionThreads();

    // tmrCheck's tick.
    void tmrCheckTimer();
    // The enabling rules and the user name caption.
    void UpdateActions();
    // The application's error handler for everything no other code handles.
    void HandleException(const std::exception& e);

    TClientContext& Context() { return ctx_; }
    const TUpdateCheckClock& CheckClock() const { return clock_; }

    QAction* actnUploadBlacklist = nullptr;
    QAction* actnDownloadBlackList = nullptr;
    QAction* actnSetUsername = nullptr;
    QAction* actnCheckUpdates = nullptr;
    QAction* actnUpdateInfo = nullptr;

    // ClientWindow
    void SetStatusText(const std::string& text) override;
    void SetTrayAnimationImages(TTrayImages images) override;
    void SetTrayAnimation(bool on) override;
    void RefreshListPage() override;
    void ProcessMessages() override;
    // InputDialog
    bool InputQuery(const std::string& caption, const std::string& prompt, std::string& value) override;

  private:
    TTrayIcon* Tray() const { return p_.tray ? p_.tray() : nullptr; }
    void BuildActions();
    void Run(const std::function<void()>& fn);
    void actnUpdateInfoExecute();

    Parts p_;
    TQtMainThread mainThread_;
    TClientContext ctx_;
    TUpdateCheckClock clock_;
    TTrayImages trayImages_ = TTrayImages::imglstSend;
};

} // namespace pw::app
