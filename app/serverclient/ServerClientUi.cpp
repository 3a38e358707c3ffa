#include "app/serverclient/ServerClientUi.h"

#include "ui/Hints.h"
#include "ui/MessageBoxes.h"
#include "ui/PwApplication.h"
#include "ui/QtText.h"
#include "app/notices/TrayIcon.h"
#include "core/BlexItems.h"
#include "core/Settings.h"
#include "dialogs/FormReadme.h"
#include "dialogs/FormWait.h"
#include "net/ConnectionThread.h"
#include "net/Sharing.h"

#include <QAction>
#include <QCoreApplication>
#include <QInputDialog>
#include <QThread>

#include <stdexcept>

namespace pw::app {

// ---------------------------------------------------------------------------------------------
// The synchronous call

void TQtMainThread::call(const std::function<void()>& fn) {
    if (QThread::currentThread() == target_->thread()) {
        fn();
        return;
    }
    std::exception_ptr error;
    bool ran = false;
    const bool queued = QMetaObject::invokeMethod(
        target_,
        [&] {
            ran = true;
            try {
                fn();
            } catch (...) {
                error = std::current_exception();
            }
            if (afterCall_) afterCall_();
        },
        Qt::BlockingQueuedConnection);
    // A call dropped because the main thread's object went away must not pass for one that ran.
    if (!queued || !ran) throw std::runtime_error("The main thread did not take the call");
    if (error) std::rethrow_exception(error);
}

// ---------------------------------------------------------------------------------------------
// The wait window as the request sees it

namespace {

class TWaitWindowHandle : public WaitWindow {
  public:
    explicit TWaitWindowHandle(QWidget* owner) : form_(new TfrmWait(owner)) { form_->show(); }
    ~TWaitWindowHandle() override { delete form_; }

  private:
    TfrmWait* form_;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Creation

TServerClientUi::TServerClientUi(Parts parts)
    : QObject(parts.window), p_(std::move(parts)), mainThread_(this, [this] { UpdateActions(); }) {
    setObjectName("ServerClient");
    ctx_.ProgramFolder = p_.programFolder;
    ctx_.mainThread = &mainThread_;
    ctx_.window = this;
    ctx_.dialogs = &MessageBoxes::Instance();
    ctx_.input = this;
    ctx_.waitWindow = [this]() -> std::unique_ptr<WaitWindow> {
        return std::make_unique<TWaitWindowHandle>(p_.window);
    };
    ctx_.IsAway = p_.isAway;
    ctx_.Now = p_.now;
    BuildActions();
}

TServerClientUi::~TServerClientUi() {
    if (ctx_.notices) SetExceptionHandler({});
    FreeConnectionThreads();
}

void TServerClientUi::Bind(TSettings* settings, const TBlexLists& lists, Notices* notices) {
    ctx_.notices = notices;
    if (notices) SetExceptionHandler([this](const std::exception& e) { HandleException(e); });
    ctx_.Settings = settings;
    ctx_.CaptionBlacklist = lists.CaptionBlacklist.get();
    ctx_.URLBlacklist = lists.URLBlacklist.get();
    UpdateActions();
}

void TServerClientUi::FreeConnectionThreads() {
    pw::FreeConnectionThreads(ctx_);
}

void TServerClientUi::BuildActions() {
    auto make = [this](QAction*& a, const char* name, const char* caption, const char* hint,
                       std::function<void()> execute) {
        a = new QAction(caption, p_.window);
        a->setObjectName(name);
        SetHint(a, hint);
        connect(a, &QAction::triggered, this, [this, execute] { Run(execute); });
    };
    make(actnUploadBlacklist, "actnUploadBlacklist", "Upload blacklists",
         "Upload your blacklists|Upload all items in your blacklist to the Popwarden server...",
         [this] { actnUploadBlacklistExecute(ctx_); });
    make(actnDownloadBlackList, "actnDownloadBlackList", "Download blacklists",
         "Download blacklists|Download all known internet pages and URLs that are stored on the Popwarden server...",
         [this] { actnDownloadBlackListExecute(ctx_); });
    make(actnSetUsername, "actnSetUsername", "Set username", "Sets your user name (used for uploading blacklists)...",
         [this] { actnSetUsernameExecute(ctx_); });
    make(actnCheckUpdates, "actnCheckUpdates", "Check for updates",
         "Check for updates|Check for Popwarden updates on the Popwarden server...",
         [this] { actnCheckUpdatesExecute(ctx_); });
    make(actnUpdateInfo, "actnUpdateInfo", "Update information...",
         "Click here to view the latest update information on Popwarden...", [this] { actnUpdateInfoExecute(); });
    UpdateActions();
}

// Command handlers need the settings and lists; before they exist the commands do nothing.
void TServerClientUi::Run(const std::function<void()>& fn) {
    try {
        if (ctx_.Settings && ctx_.CaptionBlacklist && ctx_.URLBlacklist && ctx_.notices) fn();
    } catch (const std::exception& e) {
        HandleException(e);
    }
    UpdateActions();
}

void TServerClientUi::UpdateActions() {
    const bool enabled = ServerActionsEnabled();
    for (QAction* a : {actnUploadBlacklist, actnDownloadBlackList, actnCheckUpdates})
        if (a) a->setEnabled(enabled);
    if (actnSetUsername && ctx_.Settings) actnSetUsername->setText(ToQ(SetUsernameCaption(*ctx_.Settings)));
}

void TServerClientUi::tmrCheckTimer() {
    if (!ctx_.Settings) return;
    clock_.tmrCheckTimer(ctx_);
    UpdateActions();
}

void TServerClientUi::HandleException(const std::exception& e) {
    HandleApplicationException(ctx_, e);
}

// ---------------------------------------------------------------------------------------------
// Update information

void TServerClientUi::actnUpdateInfoExecute() {
    ShowUpdateInformation(p_.window, p_.programFolder);
}

// ---------------------------------------------------------------------------------------------
// ClientWindow and InputDialog

void TServerClientUi::SetStatusText(const std::string& text) {
    if (p_.setStatusText) p_.setStatusText(text);
}

void TServerClientUi::SetTrayAnimationImages(TTrayImages images) {
    trayImages_ = images;
    if (TTrayIcon* tray = Tray())
        tray->SetCycleImages(images == TTrayImages::imglstReceive ? MakeReceiveImages() : MakeSendImages());
}

void TServerClientUi::SetTrayAnimation(bool on) {
    TTrayIcon* tray = Tray();
    if (!tray) return;
    if (on) SetTrayAnimationImages(trayImages_);
    tray->SetCycling(on);
}

void TServerClientUi::RefreshListPage() {
    if (p_.refreshListPage) p_.refreshListPage();
}

void TServerClientUi::ProcessMessages() {
    QCoreApplication::processEvents();
}

bool TServerClientUi::InputQuery(const std::string& caption, const std::string& prompt, std::string& value) {
    bool ok = false;
    const QString text =
        QInputDialog::getText(p_.window, ToQ(caption), ToQ(prompt), QLineEdit::Normal, ToQ(value), &ok);
    if (ok) value = FromQ(text);
    return ok;
}

} // namespace pw::app
