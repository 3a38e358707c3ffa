/*
 * Builds and runs the main window: it wires actions, menus, tray icon, pages and timers together,
 * creates the program's shared objects, and answers messages that arrive over the bus. The
 * constructor assembles the visible parts first and then calls FormCreate, which claims the data
 * folder, loads settings, creates the lists and engines and binds them to the scan object. From
 * then on the main timer drives the scanning, while bus messages, menu items and tray clicks end
 * in the same methods. Many helpers borrow raw pointers to objects owned here, so creation order
 * and the reverse order in the destructor both matter. A start that fails leaves settings_ null
 * and queues the application's end, which is why many methods test for null before acting.
 */
#include "app/mainwindow/FormMain.h"

#include "app/mainwindow/AutoSave.h"
#include "ui/DialogParts.h"
#include "dialogs/FormAbout.h"
#include "dialogs/FormTips.h"
#include "dialogs/HelpWindowViewer.h"
#include "ui/ElidedLabel.h"
#include "ui/Icons.h"

#include "app/entry/BusDispatcher.h"
#include "app/mainwindow/FormClose.h"
#include "app/mainwindow/FormMessages.h"
#include "ui/Hints.h"
#include "app/mainwindow/ListPages.h"
#include "app/mainwindow/MainScan.h"
#include "ui/MessageBoxes.h"
#include "ui/SettingsColours.h"
#include "app/entry/Messages.h"
#include "app/notices/NoticeCenter.h"
#include "app/mainwindow/OutlookBar.h"
#include "app/entry/ProgramEntry.h"
#include "ui/PwApplication.h"
#include "base/DateTime.h"
#include "platform/linux/x11/X11WindowSystem.h"
#include "ui/QtText.h"
#include "app/serverclient/ServerClientUi.h"
#include "app/notices/SlidingNotice.h"
#include "ui/TestLog.h"
#include "app/notices/TrayIcon.h"
#include "forum/FormForum.h"
#include "core/BossAndSmartKeys.h"
#include "core/ForumContent.h"
#include "core/IEList.h"
#include "base/Exceptions.h"
#include "core/ScanCycle.h"
#include "base/SafeFile.h"
#include "base/Saturating.h"
#include "core/Settings.h"
#include "dialogs/FormSettings.h"
#include "core/SmartEngine.h"
#include "core/Trash.h"
#include "core/WindowInfo.h"
#include "system/ExceptionLog.h"
#include "system/Fonts.h"
#include "system/Help.h"
#include "system/HelpTopics.h"
#include "system/KeyHookModule.h"
#include "system/PathMacros.h"
#include "system/Win32Calls.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QSessionManager>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStatusTipEvent>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

namespace pw::app {

namespace {

// One row describes one page for the whole window: the stacked page itself, its menu action, its
// button in the classic layout and the texts shown above it. The strings must be static, since
// only pointers are kept.
struct PageInfo {
    const char* name;
    // Serves as the page's window title and as the bold name in the classic layout's heading.
    const char* caption;
    // Text of both the View menu entry and the classic button, so it may differ from the caption.
    const char* viewAction;
    const char* shortcut;
    // An object name, not a visible text: pgcntrlMainChange and ChangeTab look the button up by it
    // with findChild.
    const char* classicButton;
    // Goes to the label above the page, in the panel that is visible with the outlook bar.
    const char* windowInfo;
    const char* hint;
};

// The row's position is the page's index everywhere: in the stack, in pageActions_, and in the
// scan object's page constants. A new or moved row also needs the icon table in BuildActions, the
// item groups in BuildWindow and the table in ChangeTab to be adapted, because those hold literal
// indexes.
const PageInfo kPages[] = {
    {"tbshtOpenWindows", "Opened internet exploders", "Opened windows", "F2", "spdbtnOpenExplorers",
     " Internet explorer windows currently open ",
     "In this list you can see every internet explorer window that has been opened. This list is updated every "
     "second. Right mouseclick the list to get a pop-up menu with special options..."},
    {"tbshtBlackListCaptions", "Caption blacklist", "Caption blacklist", "F3", "spdbtnCapBlackList",
     " Sites that will be closed as soon as they will appear (caption) ",
     "In this list you can see all items that have been blacklisted. When the caption of an internet explorer "
     "window matches the caption in this list, Popwarden will kill the window. You can enable and disable the items "
     "by using the checkboxes."},
    {"tbshtBlackListURL", "URL blacklist", "URL Blacklist", "F4", "spdbtnURLBlackList",
     " Sites that will be closed as soon as they will appear (url) ",
     "In this list you can see all items that have been blacklisted. When the URL of an internet explorer "
     "window matches the URL in this list, Popwarden will kill the window. You can enable and disable the items "
     "by using the checkboxes."},
    {"tbshtExclusionCaptions", "Caption exclusions", "Caption exclusion list", "F5", "spdbtnCaptionExcl",
     " Sites that will *NOT* be closed, even if the smart engine has detected it as a popup (caption) ",
     "Here you see the list of caption exclusions. When the smart engine automatically kills a window you don't "
     "want to be killed, you can add it here and it won't be killed, even if the smart engine detects it as "
     "harmful."},
    {"tbshtURLExclusions", "URL exclusions", "URL exclusion list", "F6", "spdbtnURLExcl",
     " Sites that will *NOT* be closed, even if the smart engine has detected it as a popup (url) ",
     "Here you see the list of caption exclusions. When the smart engine automatically kills a window you don't "
     "want to be killed, you can add it here and it won't be killed, even if the smart engine detects it as "
     "harmful."},
    {"tbshtTrashlist", "Trash list", "Trashed", "F7", "spdbtnTrash",
     " Windows that have been killed during this session ",
     "Here you see the list of windows that have been killed in this session. Whenever a window gets killed "
     "(blacklist, smart engine or manually) it'll pop-up in this list. You can also restore the pop-up and add it to "
     "the exclusion list."},
};
constexpr int kPageCount = int(std::size(kPages));

// FormActivate shows this once the pages have been walked through, if the launch counter stands at
// 1, and opens the settings dialog right after it. The \r characters are the line breaks of
// message texts here.
const char* const kWelcome =
    "Hi! And welcome to Hbw Popwarden - v1.50\r\rFor starters, we'll warp you to the settings "
    "screen, where you can set your preferences...\r\rHave fun using Popwarden!\r\rThe Hbw crew";
// Asked by QueryEndSession, and just when no startup entry is registered yet.
const char* const kStartupOffer =
    "Since you are still running Popwarden while closing windows we can imagine you want it to return when Windows "
    "starts up again.\rWould you like me to add Popwarden to your startup list so it runs on Windows startup?";

// A reason as the middle of a sentence.
std::string LowerFirst(std::string text) {
    // Changes plain ASCII capitals alone and does so by arithmetic, so the locale has no
    // influence: "No access" becomes "no access", while a text starting with a digit or a UTF-8
    // byte stays as it is. The empty test guards text[0].
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = char(text[0] - 'A' + 'a');
    return text;
}

bool FileExists(const std::string& path) {
    // The overload with an error code does not throw, so an unreadable path counts as missing, and
    // so does a folder.
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}


} // namespace

// ---------------------------------------------------------------------------------------------
// Creation

TfrmPopwardenMain::TfrmPopwardenMain(TAppContext ctx, QWidget* parent)
    : QMainWindow(parent), ctx_(std::move(ctx)), tmrMain(this), tmrCheck(this), tmrBeforeEnable(this),
      tmrActivate(this) {
    setObjectName("frmPopwardenMain");
    setWindowTitle("Hbw Popwarden!");
    setFont(ProgramFont());

    // Nothing starts here. FormCreate starts the two repeating timers and tmrBeforeEnable;
    // tmrActivate waits for FormActivate. The last tuple value makes a timer fire once per start,
    // as with the 100 ms delay before the killer is switched on.
    for (auto [timer, name, ms, single] :
         {std::tuple{&tmrMain, "tmrMain", 1000, false}, std::tuple{&tmrCheck, "tmrCheck", 5000, false},
          std::tuple{&tmrBeforeEnable, "tmrBeforeEnable", 100, true},
          std::tuple{&tmrActivate, "tmrActivate", 200, true}}) {
        timer->setObjectName(name);
        timer->setInterval(ms);
        timer->setSingleShot(single);
    }
    // Timer slots run inside Guarded because an exception must not travel out of a slot into Qt's
    // event loop.
    connect(&tmrMain, &QTimer::timeout, this, [this] { Guarded([this] { tmrMainTimer(); }); });
    connect(&tmrCheck, &QTimer::timeout, this, [this] { Guarded([this] { tmrCheckTimer(); }); });
    connect(&tmrBeforeEnable, &QTimer::timeout, this, [this] { Guarded([this] { tmrBeforeEnableTimer(); }); });
    connect(&tmrActivate, &QTimer::timeout, this, [this] { Guarded([this] { tmrActivateTimer(); }); });

    // The order is fixed: BuildWindow puts the actions into the outlook bar and creates
    // listPages_, BuildMenus takes its submenus from listPages_, and BuildTray reuses the actions.
    // The notice and scan objects below need the finished tray icon, pages and menus.
    BuildActions();
    BuildWindow();
    BuildMenus();
    BuildTray();
    // The wanted client height excludes the menu bar, whose height depends on the font and style,
    // so it is added on top.
    resize(kClientWidth, kClientHeight + menuBar()->sizeHint().height());
    // A large scale factor makes the window larger than the screen: its title bar and menu
    // must stay on it.
    FitOnScreen(this);

    TNoticeCenter::Parts parts;
    parts.system = ctx_.platform->system.get();
    parts.windows = ctx_.platform->windows.get();
    parts.programFolder = ctx_.ProgramFolder;
    // A getter instead of a pointer, because settings_ is created later in FormCreate and freed
    // before notices_ in the destructor. Callers get null outside that span.
    parts.settings = [this]() -> const TSettings* { return settings_.get(); };
    // Without the key hook module the user never counts as away.
    parts.isAway = [this] { return scan_ && scan_->Away().IsAway(); };
    // The queue is a member shared with the scan object, which receives the same address in
    // FormCreate.
    parts.awayQueue = &awayQueue_;
    parts.tray = cltrcnMain;
    parts.sliding = msnpMain;
    parts.hintOwner = this;
    parts.balloonsAvailable = &TTrayIcon::Available;
    notices_ = std::make_unique<TNoticeCenter>(std::move(parts));

    TMainScan::Parts scanParts;
    scanParts.main = this;
    scanParts.timer = &tmrMain;
    scanParts.tray = cltrcnMain;
    scanParts.pages = pgcntrlMain;
    scanParts.enabledAction = actnPWEnabled;
    scanParts.closeAllAction = actnCloseAll;
    // Found by the object name that BuildMenus assigns, so renaming that menu there would yield
    // null here.
    scanParts.extraMenu = menuBar()->findChild<QMenu*>("mntmExtra");
    scanParts.platform = ctx_.platform;
    scanParts.notices = notices_.get();
    scanParts.activateAction = listPages_->actnBringToFront;
    scanParts.excludeExclusionAction = actnExcludeFromExclusion;
    scanParts.openMenu = listPages_->OpenWindowsMenu();
    scanParts.reasonsAction = listPages_->actnSmartReasons;
    scanParts.sort = &listPages_->Sort();
    scan_ = std::make_unique<TMainScan>(scanParts);
    // The two hooks let the scan object refresh and extend the lists without knowing the list
    // pages. They are set before FormCreate runs the first scan.
    scan_->FillListViewHook = [this](TListKind kind) { listPages_->FillListView(kind); };
    scan_->AddToListHook = [this](TBLEXItems& list, const std::string& text, const std::string& prompt,
                                  const std::string& caption) { listPages_->AddToList(list, text, prompt, caption); };
    // The list pages follow the open-windows view from now on.
    listPages_->UpdateActions();

    hintFilter_ = new THintFilter([this](QWidget* w) { return ReasonHintFor(w); }, this);
    // Installed on the application, so the filter sees the events of widgets in other windows too.
    // The destructor removes it before scan_ goes, because ReasonHintFor reads scan_.
    qApp->installEventFilter(hintFilter_);
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(app, &QGuiApplication::commitDataRequest, this, [this](QSessionManager& manager) {
            bool allow = true;
            // Qt asks the session manager here whether a dialog may be shown during logout. The
            // permission has to be handed back with release(), otherwise other programs could not
            // put their own questions.
            if (manager.allowsInteraction()) {
                allow = QueryEndSession();
                manager.release();
            } else {
                // No questions allowed now: only the saves.
                Guarded([this] { SaveSettingsReporting(); });
                SaveLists();
            }
            // Reached with false only after the user chose Cancel in QueryEndSession; it asks the
            // session manager to stop the logout.
            if (!allow) manager.cancel();
        });
    }

    // Last on purpose: it uses the window, tray, notice and scan objects built above, and can
    // already run a full scan and show messages.
    FormCreate();
}

// Creates the actions once, so that menus, toolbar, tray menu and outlook bar share the same
// objects. Enabling or renaming an action therefore changes all its places together.
void TfrmPopwardenMain::BuildActions() {
    auto make = [this](QAction*& a, const char* name, const char* caption, const std::string& hint) {
        a = new QAction(caption, this);
        a->setObjectName(name);
        // An action with an empty hint is left without one instead of being given an empty text.
        if (!hint.empty()) SetHint(a, hint);
    };
    make(actnPWEnabled, "actnPWEnabled", "Popwarden enabled", "Popwarden enabled|Switch the killer on or off");
    actnPWEnabled->setCheckable(true);
    connect(actnPWEnabled, &QAction::triggered, this, [this] { Guarded([this] { actnPWEnabledExecute(); }); });
    make(actnExit, "actnExit", "Close application", "Close the superb Hbw Popwarden :)");
    // Goes through CloseApplication, not close(), because closeEvent would otherwise treat it like
    // the title bar's button and might just hide the window.
    connect(actnExit, &QAction::triggered, this, [this] { CloseApplication(); });
    make(actnSettings, "actnSettings", "Settings", "Change your preferences for Popwarden...");
    actnSettings->setShortcut(QKeySequence("Ctrl+S"));
    connect(actnSettings, &QAction::triggered, this, [this] { Guarded([this] { ShowSettingsDialog(); }); });
    make(actnVERO, "actnVERO", ".VERO (Bugs, Comments And Polls)", "");
    connect(actnVERO, &QAction::triggered, this, [this] { Guarded([this] { actnVEROExecute(); }); });
    // No slot is connected here. The action is handed to the scan object through scanParts, and
    // the same holds for actnExcludeFromExclusion below.
    make(actnCloseAll, "actnCloseAll", "Close all windows", "");
    make(actnBossKey, "actnBossKey", "Tha boss key",
         "The boss key combo! It hides all internet explorer windows (including Popwarden) and when you press the "
         "key combo again, it'll come back!");
    connect(actnBossKey, &QAction::triggered, this, [this] {
        // The keys could not bring the windows back while the boss key is off.
        if (settings_ && settings_->UseBossKey()) HandleMessage(wm::ToggleBoss, 0, 0);
    });
    make(actnMinimizeToTray, "actnMinimizeToTray", "&Minimize to tray", "");
    connect(actnMinimizeToTray, &QAction::triggered, this, [this] { HideToTray(); });
    make(actnRestorePopwarden, "actnRestorePopwarden", "Restore Popwarden", "");
    connect(actnRestorePopwarden, &QAction::triggered, this, [this] { RestoreFromTray(); });
    make(actnAbout, "actnAbout", "About...", "Read some version info on this masterpiece of software :)");
    // Created in the middle of the actions because its own actions are needed for the icon table
    // below and for the bar and menus later. It has no access yet to settings or lists; those
    // follow with Bind in FormCreate.
    TServerClientUi::Parts server;
    server.window = this;
    server.programFolder = ctx_.Locations.WriteFolder;
    // Read at call time: the tray icon does not exist until BuildTray runs.
    server.tray = [this] { return cltrcnMain; };
    server.setStatusText = [this](const std::string& text) { SetStatusText(1, text); };
    server.refreshListPage = [this] { pgcntrlMainChange(); };
    server.isAway = [this] { return scan_ && scan_->Away().IsAway(); };
    server.now = [this] { return ctx_.platform->system->now(); };
    // Owned through a plain pointer; the destructor ends its threads and deletes it explicitly.
    serverClient_ = new TServerClientUi(std::move(server));
    make(actnExcludeFromExclusion, "actnExcludeExclusion", kExcludeExclusionCaption, "");
    make(actnHelpContents, "actnHelpContents", "Contents...", "Display the help contents of Popwarden!");
    actnHelpContents->setShortcut(QKeySequence("F1"));
    connect(actnHelpContents, &QAction::triggered, this, [this] {
        Guarded([this] {
            SetUpHelp();
            ShowHelpContents(*ctx_.platform->system, *helpViewer_, ctx_.ProgramFolder);
        });
    });
    make(actnTipOfTheDay, "actnTipOfTheDay", "Did you know...", "");
    connect(actnTipOfTheDay, &QAction::triggered, this, [this] { Guarded([this] { ShowTipOfTheDay(); }); });
    make(actnHomepage, "actnHomepage", "Popwarden homepage", "Check for news, updates and other stuff...");
    connect(actnHomepage, &QAction::triggered, this, [this] { ctx_.platform->system->shellOpen(PW_HOME_PAGE); });
    make(actnEmail, "actnEmail", "E-mail Hbw", "Yeah, that's right, send some feedback, we appriciate that!");
    connect(actnEmail, &QAction::triggered, this, [this] {
        ctx_.platform->system->shellOpen(std::string("mailto:") + PW_MAIL_ADDRESS +
                                         "?subject=Got%20some%20Popwarden%20feedback%20for%20you%20guys!");
    });
    make(actnDonate, "actnDonate", "&Donate",
         "Donate!|Please help us improving Popwarden and keep up the server by donating a small ammount of money! "
         "Help keeping Popwarden alive!");
    connect(actnDonate, &QAction::triggered, this,
            [this] { Guarded([this] { OpenDonatePage(*ctx_.platform->system); }); });
    connect(actnAbout, &QAction::triggered, this,
            [this] { Guarded([this] { TfrmAbout::Execute(this, *ctx_.platform->system, ctx_.ExePath); }); });
    for (int i = 0; i < kPageCount; ++i) {
        auto* a = new QAction(kPages[i].viewAction, this);
        a->setObjectName(QString("achangeTab%1").arg(i));
        a->setShortcut(QKeySequence(kPages[i].shortcut));
        a->setData(i);
        connect(a, &QAction::triggered, this, [this, i] { ChangeTab(i); });
        // A shortcut works only while its action belongs to a widget. Adding it to the window
        // keeps F2 to F7 working independently of the menus.
        addAction(a);
        // Pushed in page order, so pageActions_[i] always belongs to kPages[i]; the icon table and
        // the View menu rely on it.
        pageActions_.push_back(a);
    }
    // Icons from the desktop's theme by their freedesktop names; ours where the theme has none.
    const std::pair<QAction*, const char*> icons[] = {
        {actnPWEnabled, "media-playback-start"},
        {actnExit, "application-exit"},
        {actnSettings, "preferences-system"},
        {actnVERO, "internet-group-chat"},
        {actnCloseAll, "window-close"},
        {actnBossKey, "system-lock-screen"},
        {actnExcludeFromExclusion, "view-refresh"},
        {actnDonate, "emblem-favorite"},
        {serverClient_->actnUploadBlacklist, "go-up"},
        {serverClient_->actnDownloadBlackList, "go-down"},
        {serverClient_->actnSetUsername, "contact-new"},
        {serverClient_->actnCheckUpdates, "system-software-update"},
        {pageActions_[0], "internet-web-browser"},
        {pageActions_[1], "process-stop"},
        {pageActions_[2], "process-stop"},
        {pageActions_[3], "emblem-default"},
        {pageActions_[4], "emblem-default"},
        {pageActions_[5], "user-trash"},
    };
    // Must happen before BuildWindow, which copies the icon of a page action into its classic
    // button. An icon set later would not reach that button.
    for (auto [action, name] : icons)
        action->setIcon(ThemeIcon(name));
}

// Lays out both designs side by side: the outlook bar with the top panel, and the classic button
// panel. Both stay in existence, and ApplyLayoutAndColours decides which is visible, so switching
// needs no rebuilding.
void TfrmPopwardenMain::BuildWindow() {
    auto* central = new QWidget(this);
    auto* row = new QHBoxLayout(central);
    row->setContentsMargins(2, 2, 2, 2);

    outlookBar_ = new TOutlookBar(central);
    otlkbrMain = outlookBar_;
    otlkbrMain->setObjectName("otlkbrMain");
    otlkbrMain->setFixedWidth(150);
    {
        // The order of the groups, and of the items added below, is repeated as number pairs in
        // ChangeTab. With pages 0 and 5 in the first group, the trash list is group 0, item 1.
        const int main = outlookBar_->AddGroup("Main");
        const int lists = outlookBar_->AddGroup("Blacklists");
        const int server = outlookBar_->AddGroup("Server");
        const int misc = outlookBar_->AddGroup("Miscellaneous");
        for (int page : {0, 5})
            outlookBar_->AddItem(main, pageActions_[std::size_t(page)], true);
        for (int page : {1, 2, 3, 4})
            outlookBar_->AddItem(lists, pageActions_[std::size_t(page)], true);
        for (QAction* a : {serverClient_->actnDownloadBlackList, serverClient_->actnUploadBlacklist})
            outlookBar_->AddItem(server, a, false);
        for (QAction* a : {actnVERO, actnSettings, actnExcludeFromExclusion, actnCloseAll, actnDonate})
            outlookBar_->AddItem(misc, a, false);
    }
    row->addWidget(otlkbrMain);

    auto* column = new QVBoxLayout;
    pnlClassic = new QWidget(central);
    pnlClassic->setObjectName("pnlClassic");
    // The buttons in a row, the page's name and hint below them over the whole width.
    auto* classicColumn = new QVBoxLayout(pnlClassic);
    classicColumn->setContentsMargins(0, 0, 0, 0);
    auto* classic = new QHBoxLayout;
    classicColumn->addLayout(classic);
    for (int i = 0; i < kPageCount; ++i) {
        auto* b = new QToolButton(pnlClassic);
        b->setObjectName(kPages[i].classicButton);
        b->setText(kPages[i].viewAction);
        // A copy of the icon, not a link to the action: the button has its own click handler and
        // does not trigger the action.
        b->setIcon(pageActions_[std::size_t(i)]->icon());
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setCheckable(true);
        // Exclusive among buttons with the same parent, so the buttons must all be children of
        // pnlClassic for one to release the other.
        b->setAutoExclusive(true);
        connect(b, &QToolButton::clicked, this, [this, i] {
            // The stack's change signal is not used in this window. Code that selects a page for
            // the user calls pgcntrlMainChange itself afterwards, or the headings and lists would
            // still show the previous page.
            pgcntrlMain->setCurrentIndex(i);
            pgcntrlMainChange();
        });
        classic->addWidget(b);
    }
    auto* descBox = new QVBoxLayout;
    lblTabName = new QLabel(pnlClassic);
    lblTabName->setObjectName("lblTabName");
    lblTabDesc = new QLabel(pnlClassic);
    lblTabDesc->setObjectName("lblTabDesc");
    lblTabDesc->setWordWrap(true);
    QFont boldName = lblTabName->font();
    boldName.setBold(true);
    lblTabName->setFont(boldName);
    descBox->addWidget(lblTabName);
    descBox->addWidget(lblTabDesc);
    classic->addStretch(1);
    classicColumn->addLayout(descBox);
    column->addWidget(pnlClassic);

    pnlTop = new QWidget(central);
    pnlTop->setObjectName("pnlTop");
    auto* top = new QHBoxLayout(pnlTop);
    top->setContentsMargins(0, 0, 0, 0);
    lblWindowInfo = new QLabel(kPages[0].windowInfo, pnlTop);
    lblWindowInfo->setObjectName("lblWindowInfo");
    top->addWidget(lblWindowInfo);
    column->addWidget(pnlTop);

    pgcntrlMain = new QStackedWidget(central);
    pgcntrlMain->setObjectName("pgcntrlMain");
    for (const auto& p : kPages) {
        auto* page = new QWidget(pgcntrlMain);
        page->setObjectName(p.name);
        page->setWindowTitle(p.caption);
        pgcntrlMain->addWidget(page);
        // Kept in table order and handed to TListPages, which fills the pages with their views.
        pages_.push_back(page);
    }
    column->addWidget(pgcntrlMain, 1);
    {
        TListPages::Parts parts;
        parts.window = this;
        parts.pages = pages_;
        // The address of the member is passed before the lists exist. CreateLists later assigns
        // into the same member, so the pointer stays right.
        parts.lists = &lists_;
        // The getters from here on are evaluated at call time, since settings, window list and
        // engine are created after this object and may be missing.
        parts.settings = [this] { return settings_.get(); };
        parts.ieList = [this] { return ieList_.get(); };
        parts.smartEngine = [this] { return smartEngine_.get(); };
        parts.currentPage = [this] { return pgcntrlMain->currentIndex(); };
        parts.refreshCurrentPage = [this] { pgcntrlMainChange(); };
        parts.system = ctx_.platform->system.get();
        parts.programFolder = ctx_.ProgramFolder;
        parts.exportFolder = ctx_.Locations.ExportFolder;
        parts.showHelp = [this](const std::string& topic) { ShowHelp(topic); };
        listPages_ = new TListPages(std::move(parts), this);
    }
    row->addLayout(column, 1);
    setCentralWidget(central);

    auto* bar = new QStatusBar(this);
    bar->setObjectName("stsbrMain");
    bar->setSizeGripEnabled(false);
    stsbrPanel0 = new TElidedLabel(bar);
    stsbrPanel0->setObjectName("stsbrPanel0");
    stsbrPanel1 = new TElidedLabel(bar);
    stsbrPanel1->setObjectName("stsbrPanel1");
    // Fixed, so that the left panel alone takes up changes in width; resizeEvent computes the left
    // panel's limit from this same constant.
    stsbrPanel1->setFixedWidth(kStatusPanel1Width);
    bar->addWidget(stsbrPanel0, 1);
    bar->addPermanentWidget(stsbrPanel1);
    setStatusBar(bar);
}

// Needs BuildWindow to have run, since the File and List menus are made of menus and actions owned
// by listPages_.
void TfrmPopwardenMain::BuildMenus() {
    QMenu* file = menuBar()->addMenu("&File");
    file->setObjectName("mntmFile");
    file->addMenu(listPages_->NewMenu());
    file->addMenu(listPages_->OpenMenu());
    file->addMenu(listPages_->SaveMenu());
    file->addSeparator();
    file->addAction(actnExit);
    QMenu* list = menuBar()->addMenu("&List");
    list->setObjectName("mntmList");
    for (QAction* a : listPages_->AddActions())
        list->addAction(a);
    list->addSeparator();
    list->addAction(listPages_->actnSmartReasons);
    list->addAction(listPages_->actnBringToFront);
    QMenu* view = menuBar()->addMenu("&View");
    view->setObjectName("mntmView");
    for (QAction* a : pageActions_)
        view->addAction(a);
    view->addSeparator();
    view->addAction(serverClient_->actnUpdateInfo);
    connect(view, &QMenu::aboutToShow, this, [this, view] {
        // Marks the current page in the menu at the moment it opens, so page changes need not
        // update it. The max() covers the -1 that a stack without a current page returns, which
        // would otherwise become a huge index.
        view->setDefaultAction(pageActions_[std::size_t(std::max(0, pgcntrlMain->currentIndex()))]);
    });
    QMenu* extra = menuBar()->addMenu("&Extra");
    // The constructor finds this menu by this name and passes it to the scan object.
    extra->setObjectName("mntmExtra");
    extra->addAction(serverClient_->actnUploadBlacklist);
    extra->addAction(serverClient_->actnDownloadBlackList);
    extra->addAction(serverClient_->actnCheckUpdates);
    extra->addAction(serverClient_->actnSetUsername);
    extra->addSeparator();
    extra->addAction(actnExcludeFromExclusion);
    extra->addAction(actnCloseAll);
    extra->addAction(actnBossKey);
    extra->addAction(actnVERO);
    extra->addAction(actnSettings);
    extra->addSeparator();
    extra->addAction(actnPWEnabled);
    QMenu* help = menuBar()->addMenu("&Help");
    help->setObjectName("mntmHelp");
    for (QAction* a : {actnHelpContents, actnTipOfTheDay, actnHomepage, actnEmail, actnDonate})
        help->addAction(a);
    help->addSeparator();
    help->addAction(actnAbout);
    // Boss key, minimise and restore states are brought up to date when a menu opens, so a change
    // made elsewhere in the meantime still shows correctly.
    connect(extra, &QMenu::aboutToShow, this, [this] { UpdateWindowActions(); });
    for (QMenu* m : {file, list, view, extra}) {
        connect(m, &QMenu::aboutToShow, listPages_, &TListPages::UpdateActions);
        connect(m, &QMenu::aboutToShow, this, [this] {
            if (scan_) scan_->UpdateActions();
        });
    }

    auto* cmdbr = addToolBar("Commands");
    cmdbr->setObjectName("cmdbrMain");
    cmdbr->setMovable(false);
    cmdbr->addAction(actnPWEnabled);
    cmdbr->addAction(actnSettings);
    cmdbr->addAction(actnBossKey);
    cmdbr->addSeparator();
    for (QAction* a : {serverClient_->actnUploadBlacklist, serverClient_->actnDownloadBlackList,
                       serverClient_->actnSetUsername, serverClient_->actnCheckUpdates})
        cmdbr->addAction(a);
    cmdbr->addSeparator();
    cmdbr->addAction(actnExit);
}

// Builds the tray icon, its menu and the host for sliding notices. The icon stays invisible until
// FormCreate shows it.
void TfrmPopwardenMain::BuildTray() {
    cltrcnMain = new TTrayIcon(this);
    cltrcnMain->SetImages(MakeMainImages());
    cltrcnMain->SetImageIndex(0);
    msnpMain = new TSlidingNoticeHost(this);

    pmnTray = new QMenu(this);
    pmnTray->setObjectName("pmnTray");
    QAction* heading = pmnTray->addAction("Windows uptime:");
    heading->setEnabled(false);
    // Placeholder text, replaced each time the menu is about to show.
    mntmWindowsUpTime = pmnTray->addAction("[windows uptime]");
    mntmWindowsUpTime->setObjectName("mntmWindowsUpTime");
    pmnTray->addSeparator();
    pmnTray->addAction(actnVERO);
    pmnTray->addAction(actnSettings);
    pmnTray->addAction(actnCloseAll);
    pmnTray->addAction(actnBossKey);
    pmnTray->addSeparator();
    pmnTray->addAction(actnMinimizeToTray);
    pmnTray->addAction(actnRestorePopwarden);
    pmnTray->addSeparator();
    pmnTray->addAction(actnPWEnabled);
    pmnTray->addAction(actnExit);
    cltrcnMain->SetMenu(pmnTray);
    connect(cltrcnMain, &TTrayIcon::MenuAboutToShow, this, [this] {
        mntmWindowsUpTime->setText(ToQ(UptimeCaption(ctx_.platform->system->tickCount())));
        if (scan_) scan_->UpdateActions();
        UpdateWindowActions();
    });
    connect(cltrcnMain, &TTrayIcon::DoubleClicked, this, [this] { RestoreFromTray(); });
}

// Registers this process as the receiver for the main window class, so a second start, the key
// hook or an uninstaller can reach it. Failing is not fatal: registration_ stays null, and
// FormCreate reports busProblem_ once the window is ready.
void TfrmPopwardenMain::ListenOnBus() {
    platform::MessageBus& bus = *ctx_.platform->bus;
    auto dispatcher = TBusDispatcher::Create();
    // Installed before listening begins, so that the first message that arrives already finds the
    // dispatcher. The shared object is kept in dispatcher_ for closeEvent and the destructor to
    // close.
    bus.setDispatcher(dispatcher->AsDispatcher());
    dispatcher_ = dispatcher;
    try {
        registration_ = bus.listen(kMainWindowClass, [this](std::uint32_t m, std::uintptr_t w, std::intptr_t l) {
            // Declared outside the guarded lambda to carry the answer out of it; it is what the
            // sender receives.
            std::intptr_t result = 0;
            Guarded([&] { result = HandleMessage(m, w, l); });
            return result;
        });
    } catch (const std::exception& e) {
        // Another process holds the class, or the socket folder cannot be used: this one runs
        // without being reachable, and says so.
        registration_.reset();
        std::fprintf(stderr, "Popwarden cannot be reached by other programs: %s\n", e.what());
        busProblem_ = e.what();
    }
}

// Second half of the construction, from bus and folders through the data objects to the first
// scan. The two early returns leave the timers stopped and the scan object unbound; the failing
// step has already queued the application's end.
void TfrmPopwardenMain::FormCreate() {
    ListenOnBus();
    platform::System& sys = *ctx_.platform->system;
    serverResponseFile_ = ctx_.Locations.WriteFolder + "ServerResponse.dat";
    SetUpHelp();
    Guarded([&] { InitPathMacros(sys, *ctx_.platform->registry); });
    // Just records the switch; the window is neither hidden nor minimised at this point.
    startMinimized_ = FindSwitch(ctx_.Args, "-minimize") >= 0;
    InstallFonts();
    // The killer is still off here, so the icon first appears with the "[disabled]" hint.
    UpdateTrayHint();
    cltrcnMain->SetVisible(true);

    // Settings, engine and list files live in a folder that depends on the user name, so users of
    // one installation do not share them.
    dataFolder_ = ctx_.Locations.DataFolderOf(WindowsUserName(sys));
    settingsFile_ = dataFolder_ + ctx_.ExeName + ".ini";
    smartEngineFile_ = dataFolder_ + "SmartEngine.ini";
    // Has to come before the first file is copied or opened: it makes the folder and takes the
    // lock on it.
    if (!ClaimDataFolder()) return;
    CopyDefaultFilesIfNeeded();

    // Everything after this line may dereference settings_.
    if (!CreateSettings()) return;
    // Counted before the window is activated, because FormActivate recognises the first start by
    // the value 1. The saturating increment keeps a count at its upper limit from overflowing.
    settings_->SetLaunches(PlusOneSaturated(settings_->Launches()));

    // Each object gets a guarded step of its own, and users of these pointers test them for null.
    // The window list comes before the smart engine because CreateSmartEngine attaches the engine
    // to it.
    Guarded([this] { CreateTrashList(); });
    Guarded([this] { CreateBrowserWindowList(); });
    Guarded([this] { CreateSmartEngine(); });
    Guarded([this] { CreateLists(); });
    serverClient_->Bind(settings_.get(), lists_, notices_.get());
    Guarded([this] { FillListViews(); });
    awayQueue_.clear();
    Guarded([this] { CreateForumContent(); });
    // Hands over raw pointers, so this must follow the creation steps above, and the destructor
    // must free scan_ before the objects named here.
    scan_->Bind({settings_.get(), trash_.get(), ieList_.get(), smartEngine_.get(), &lists_, &awayQueue_});
    autoSave_ = new TAutoSave(this, {[this] {
                                         return std::vector<TBLEXItems*>{
                                             lists_.CaptionBlacklist.get(), lists_.URLBlacklist.get(),
                                             lists_.CaptionExclusionlist.get(), lists_.URLExclusionlist.get()};
                                     },
                                     [this] { return settings_.get(); }, [this] { return smartEngine_.get(); }});
    // Started before the first scan, so changes made by that scan are already covered.
    autoSave_->Start();
    // From here there is something to save when the display goes: the first scan below may
    // already find it gone, and the window system's connection may be the first to notice.
    TPwApplication::WatchDisplayConnection([this] { SaveData(); });
    platform::SetDisplayLostHandler([] { TPwApplication::DisplayLost(); });

    pgcntrlMain->setCurrentIndex(0);
    pgcntrlMainChange();
    // Uses the same path as a message from the settings dialog, so startup and later changes
    // cannot drift apart.
    HandleMessage(wm::ApplyLayout, 0, 0);
    // A Wayland desktop shows no program the keys typed into another: the watcher would see
    // nothing, and warning about it at every start says nothing new. Settings and help tell
    // the user to bind the keys' commands in the desktop instead.
    const platform::DesktopReach reach = ctx_.platform->Reach;
    const bool keysWatchable = reach != platform::DesktopReach::BridgedPagesOnly;
    // The short circuit leaves keyHook_ null where keys cannot be watched. If hookLoaded is true,
    // LoadKeyHookModule has created the object, so the next line may dereference it.
    const bool hookLoaded = keysWatchable && LoadKeyHookModule();
    const bool hookWatching = hookLoaded && keyHook_->Watching();
    // Without key reports a typing user would count as away.
    scan_->Away().SetHookLoaded(hookWatching);
    scan_->SetKeysWatched(hookWatching);
    // Where the watcher misses keys (all of them, or the Wayland programs'), the desktop's idle
    // service tells whether the user is there.
    if (!hookWatching || reach != platform::DesktopReach::Everything)
        scan_->Away().SetDesktopIdle(ctx_.platform->idle.get());
    ClearOpenWindowsView();
    // Switches the killer on about 100 ms later, once the event loop runs. The scan right below
    // therefore still takes place with the killer off.
    tmrBeforeEnable.start();
    // One pass by hand, because the repeating timer is started at the end and would first fire a
    // second after that.
    Guarded([this] { tmrMainTimer(); });
    // Three outcomes: nothing to report, a module that did not load, and a module that loaded but
    // sees no keyboard. The third names the module's own reason in the middle of the sentence,
    // hence LowerFirst.
    if (!keysWatchable) {
        // Nothing to warn about: the keys are the desktop's shortcuts here.
    } else if (!hookLoaded)
        notices_->ShowNotice("Failed to load the key hook module!",
                             "Popwarden could not load the key hook module, this means that the BOSS key will *NOT* "
                             "work and you can never be marked as 'away'!",
                             NoticeIcon::Warning, false);
    else if (!hookWatching)
        notices_->ShowNotice("The key hook module watches no keyboard!",
                             "Popwarden loaded the key hook module, but it cannot watch the keyboard (" +
                                 LowerFirst(keyHook_->WatchProblem()) +
                                 "), this means that the BOSS key and the smart keys will *NOT* work and you can "
                                 "never be marked as 'away'!",
                             NoticeIcon::Warning, false);
    if (!busProblem_.empty())
        notices_->ShowNotice("Popwarden cannot be reached",
                             "A second start will not find this one, and the key hook cannot reach it: " +
                                 busProblem_,
                             NoticeIcon::Warning, false);
    UpdateWindowActions();
    // Started last, so no periodic pass falls into the half-finished setup while a message above
    // is waiting for its answer.
    tmrMain.start();
    tmrCheck.start();
}

// May be called repeatedly: the viewer is created once and then reused. Links clicked in the help
// go to the system's handler.
void TfrmPopwardenMain::SetUpHelp() {
    if (helpViewer_) return;
    helpViewer_ = std::make_unique<THelpWindowViewer>(
        this, [this](const std::string& link) { ctx_.platform->system->shellOpen(link); });
}

void TfrmPopwardenMain::ShowHelp(const std::string& topic) {
    SetUpHelp();
    ShowHelpTopic(*ctx_.platform->system, *helpViewer_, ctx_.ProgramFolder, topic);
}

void TfrmPopwardenMain::InstallFonts() {
    for (const char* font : {"data/earth.ttf", "data/impact.ttf", "data/international.ttf"}) {
        // A font that is not found yields an empty path and is skipped; each installation is
        // guarded separately so one bad font does not stop the others.
        std::string path = FindProgramFile(ctx_.ProgramFolder, font);
        if (!path.empty()) Guarded([&] { InstallFont(*ctx_.platform->system, *ctx_.platform->windows, path); });
    }
}

bool TfrmPopwardenMain::CopyDefaultFilesIfNeeded() {
    const std::string defaultSettings = FindProgramFile(ctx_.ProgramFolder, ctx_.ExeName + ".ini");
    // A missing settings file is reason enough. A missing smart engine file counts just when the
    // program folder has default settings to offer; without those, an existing settings file means
    // nothing is copied.
    const bool needed = !FileExists(settingsFile_) || (!FileExists(smartEngineFile_) && !defaultSettings.empty());
    if (!needed) return false;
    std::error_code ec;
    // The error is dropped on purpose: if the folder cannot be made, the writes below fail and are
    // handled there.
    fs::create_directories(dataFolder_, ec);
    const std::pair<std::string, std::string> copies[] = {
        {defaultSettings, settingsFile_},
        {FindProgramFile(ctx_.ProgramFolder, "SmartEngine.ini"), smartEngineFile_},
        {FindProgramFile(ctx_.ProgramFolder, "BLEXLists.ini"), dataFolder_ + "BLEXLists.ini"},
    };
    for (const auto& [from, to] : copies) {
        if (from.empty()) continue;
        try {
            // The source is read completely before the target is touched, so a failed read leaves
            // the target as it was.
            auto bytes = ReadFileBytes(from);
            if (!bytes) continue;
            WriteFileAtomic(to, *bytes);
        } catch (const std::exception&) {
            // The object that reads the file starts from its defaults.
        }
    }
    return true;
}

// Makes the data folder, locks it and clears leftovers. False means the start is over: the user
// has been told and the end is queued. True is also returned after an ordinary file error, in
// which case CreateSettings gives the report.
bool TfrmPopwardenMain::ClaimDataFolder() {
    try {
        EnsurePrivateFolder(dataFolder_);
        // Kept as a member, so the lock lasts as long as the window and not just for the start.
        dataLock_ = std::make_unique<FolderLock>(dataFolder_);
        // After the lock, because the temporary files of another running instance might still be
        // in use.
        RemoveStaleTempFiles(dataFolder_);
        return true;
    } catch (const EFolderRefused& e) {
        MessageBoxes::Show(std::string(e.what()) + "\r\rPopwarden cannot continue to run. Process will be terminated!",
                           "Error", MsgIcon::Error);
    } catch (const EFileError&) {
        // A folder that cannot be made or written: the settings report it as the program's
        // medium being out of reach.
        return true;
    }
    // Queued because this runs inside the constructor: quit() has no effect before the event loop
    // is running, whereas a queued call is delivered once it starts.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    // Tells FormActivate to do nothing if the window still gets shown before the end.
    exitMode_ = kExitFailedStart;
    return false;
}

// Returns true with settings_ filled, or false with settings_ null, a message shown and the end
// queued. A file that is too large gets its own text; other failures share the general message
// about missing access.
bool TfrmPopwardenMain::CreateSettings() {
    try {
        settings_ = std::make_unique<TSettings>(settingsFile_, ctx_.ProgramFolder, *ctx_.platform->registry,
                                                ctx_.platform->secrets.get());
        if (!settings_->PasswordWarning().empty())
            MessageBoxes::Show(settings_->PasswordWarning(), "Warning", MsgIcon::Warning);
        return true;
    } catch (const EFileTooLarge& e) {
        settings_.reset();
        MessageBoxes::Show(std::string(e.what()) + "\r\rPopwarden cannot continue to run. Process will be terminated!",
                           "Error", MsgIcon::Error);
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
        exitMode_ = kExitFailedStart;
        return false;
    } catch (...) {
        // Also covers a failure after the object was assigned, such as one while the password
        // warning is shown. closeEvent relies on null here to let the window close without
        // questions.
        settings_.reset();
    }
    MessageBoxes::Show(
        "Popwarden could not access the medium it is installed to. Usually this means you have no read/write "
        "permission in the Popwarden directory. For more information contact your system administrator and ask him "
        "to let you gain full access to the Popwarden directory\r( " +
            ctx_.ProgramFolder +
            " )...\r\rPopwarden cannot continue to run on this computer. Process will be "
            "terminated! Sorry for the inconvenience...",
        "Error", MsgIcon::Error);
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    exitMode_ = kExitFailedStart;
    return false;
}

void TfrmPopwardenMain::CreateTrashList() {
    trash_ = std::make_unique<TTrashItems>(*ctx_.platform->windows, *ctx_.platform->system, settings_.get());
}

void TfrmPopwardenMain::CreateBrowserWindowList() {
    ieList_ = std::make_unique<TIEList>(*ctx_.platform->windows, *ctx_.platform->system);
    // Reads settings_ without a test, which the early return in FormCreate permits.
    ieList_->SetCaptionCheck(settings_->IECheck());
}

void TfrmPopwardenMain::CreateSmartEngine() {
    smartEngine_ = std::make_unique<TSmartEngine>(smartEngineFile_);
    // The list borrows the engine; FreeSharedObjects takes the pointer back before either of them
    // is freed.
    if (ieList_) ieList_->SetSmartEngine(smartEngine_.get());
}

void TfrmPopwardenMain::CreateLists() {
    // The clock lambda outlives this function, so it captures the system pointer by value. The
    // pointer stays good because ctx_ is destroyed after the destructor's body, where the lists
    // are released.
    platform::System* system = ctx_.platform->system.get();
    lists_ = CreateBlexLists(dataFolder_, [system] { return system->now(); });
    // One list file that cannot be read whole costs that list alone; the user learns which and why.
    for (TBLEXItems* list : {lists_.CaptionBlacklist.get(), lists_.URLBlacklist.get(),
                             lists_.CaptionExclusionlist.get(), lists_.URLExclusionlist.get()})
        if (list->Held()) MessageBoxes::Show(list->HeldReason(), "Warning", MsgIcon::Warning);
}

// Saves each list in its own guarded step, so one that cannot be written does not hold back the
// rest. The null test covers lists that were never created.
void TfrmPopwardenMain::SaveLists() {
    for (TBLEXItems* list : {lists_.CaptionBlacklist.get(), lists_.URLBlacklist.get(),
                             lists_.CaptionExclusionlist.get(), lists_.URLExclusionlist.get()})
        if (list) Guarded([list] { list->Save(); });
}

// Rebuilds the four rule lists. It runs at startup and again after a colour change in the settings
// dialog, while the open-windows and trash pages are filled by the scan object.
void TfrmPopwardenMain::FillListViews() {
    for (TListKind kind :
         {TListKind::CaptionBlacklist, TListKind::URLBlacklist, TListKind::CaptionExclusion, TListKind::URLExclusion})
        listPages_->FillListView(kind);
}

void TfrmPopwardenMain::FreeSharedObjects() {
    trash_.reset();
    // Detached first so that the window list holds no pointer to the engine while it is being
    // destroyed.
    if (ieList_) ieList_->SetSmartEngine(nullptr);
    ieList_.reset();
}

// Seams: the parts of the program that are not built yet plug in here.
void TfrmPopwardenMain::CreateForumContent() {
    forumContent_ = std::make_unique<TForumContent>(ctx_.Locations.WriteFolder);
}

TfrmForum* TfrmPopwardenMain::Forum() const {
    return forum_;
}

// Brings an already visible forum window to the front, or creates a new one. Without settings or
// forum content nothing happens.
void TfrmPopwardenMain::actnVEROExecute() {
    // A forum window just closed goes away at the next turn of the event loop: a new one then.
    if (forum_ && forum_->isVisible()) {
        if (forum_->isMinimized()) forum_->showNormal();
        forum_->raise();
        forum_->activateWindow();
        return;
    }
    if (!forumContent_ || !settings_) return;
    TfrmForum::Parts parts;
    parts.client = &serverClient_->Context();
    parts.content = forumContent_.get();
    parts.pictureFolder = ctx_.ProgramFolder;
    parts.settings = settings_.get();
    parts.showHelpTopic = [this](const std::string& topic) { ShowHelp(topic); };
    parts.now = [this] { return ctx_.platform->system->now(); };
    // Created without passing this window as owner, so its lifetime is managed by hand: here on
    // failure, and in the destructor otherwise.
    auto* forum = new TfrmForum(std::move(parts));
    // Set before Open(), so code that runs during the opening already finds the window through
    // Forum().
    forum_ = forum;
    bool opened = false;
    try {
        opened = forum->Open();
    } catch (...) {
        // A window that never showed must not stand in for the forum until the program ends.
        delete forum;
        throw;
    }
    if (!opened) delete forum;
}

bool TfrmPopwardenMain::LoadKeyHookModule() {
    keyHook_ = std::make_unique<TKeyHookModule>(*ctx_.platform->system);
    // winId() makes Qt create the native window if there is none yet, so a valid id exists even
    // though the window has not been shown.
    return keyHook_->Load(ctx_.ProgramFolder, static_cast<std::uint64_t>(winId()), settings_.get(), settingsFile_);
}
// Can be called without a loaded module, as happens at the end of a start in which keys were not
// watchable.
void TfrmPopwardenMain::UnloadKeyHookModule() {
    if (keyHook_) keyHook_->Unload();
    keyHook_.reset();
}
void TfrmPopwardenMain::KeyHookSettingsChanged() {
    if (keyHook_) keyHook_->SetSettings(settingsFile_);
}
void TfrmPopwardenMain::ClearOpenWindowsView() {
    if (scan_) scan_->ClearOpenView();
}
// The one-second beat: first the scan, then the autosave is nudged, so changes made by this pass
// are there for it to find.
void TfrmPopwardenMain::tmrMainTimer() {
    if (scan_) scan_->Tick();
    if (autoSave_) autoSave_->Nudge();
}
void TfrmPopwardenMain::tmrCheckTimer() {
    if (serverClient_) serverClient_->tmrCheckTimer();
}
// Fills a host with borrowed pointers and callbacks, through which the dialog reaches this window
// without knowing its class. Both settings and engine must exist.
void TfrmPopwardenMain::ShowSettingsDialog() {
    if (!settings_ || !smartEngine_) return;
    TSettingsHost host;
    host.Settings = settings_.get();
    host.Engine = smartEngine_.get();
    host.Platform = ctx_.platform;
    host.ProgramFolder = ctx_.ProgramFolder;
    host.WriteFolder = ctx_.Locations.WriteFolder;
    host.ExePath = ctx_.ExePath;
    host.ApplyLayout = [this] {
        HandleMessage(wm::ApplyLayout, 0, 0);
        // The rows carry the list colours themselves.
        FillListViews();
    };
    host.RefreshListPage = [this] { pgcntrlMainChange(); };
    // The path passed by the dialog is ignored; the hook is given this window's own settings file.
    host.HookSetSettings = [this](const std::string&) { KeyHookSettingsChanged(); };
    host.ShowHelp = [this](const std::string& topic) { ShowHelp(topic); };
    host.Now = [this] { return ctx_.platform->system->now(); };
    TfrmSettings::Execute(host, this);
    // The dialog may have turned the boss key on or off, which changes that action's state and
    // caption.
    UpdateWindowActions();
}
void TfrmPopwardenMain::ShowTipOfTheDay() {
    if (!settings_) return;
    // The current choice goes into the dialog, and the choice the user leaves there comes back as
    // the new value, saved at once.
    settings_->SetShowTipsOnStartup(TfrmTips::Execute(this, settings_->ShowTipsOnStartup()));
    SaveSettingsReporting();
}
void TfrmPopwardenMain::UndoLastKill() {
    if (scan_) scan_->UndoLastKill();
}
void TfrmPopwardenMain::UserActivity() {
    if (scan_) scan_->UserActivity();
}
// Supplies the detail text for the selected row when the mouse is over the open-windows or trash
// view and that page is current. No value means there is no such text, including when nothing is
// selected.
std::optional<std::string> TfrmPopwardenMain::ReasonHintFor(QWidget* w) {
    if (!scan_) return std::nullopt;
    if (w == scan_->OpenView() && pgcntrlMain->currentIndex() == TMainScan::kOpenPage) {
        if (TWindowInfo* e = scan_->SelectedOpenEntry()) return e->DetailText();
    } else if (w == scan_->TrashView() && pgcntrlMain->currentIndex() == TMainScan::kTrashPage) {
        if (const TTrashItem* t = scan_->SelectedTrashItem()) return TrashDetail(*t);
    }
    return std::nullopt;
}

void TfrmPopwardenMain::ToggleBossMode() {
    if (scan_) scan_->ToggleBoss();
}

bool TfrmPopwardenMain::BossMode() const {
    return scan_ && scan_->BossQuery() == 1;
}

void TfrmPopwardenMain::tmrBeforeEnableTimer() {
    tmrBeforeEnable.stop();
    // A checkable action starts unchecked, so triggering it once turns the killer on and runs the
    // same slot as a click by the user. The pass after it makes the effect visible without waiting
    // for the next tick.
    actnPWEnabled->trigger();
    tmrMainTimer();
}

// Runs 200 ms after FormActivate has finished, so the tips never overlap the welcome message.
void TfrmPopwardenMain::tmrActivateTimer() {
    tmrActivate.stop();
    if (settings_ && settings_->ShowTipsOnStartup()) ShowTipOfTheDay();
}

void TfrmPopwardenMain::actnPWEnabledExecute() {
    if (scan_) scan_->EnabledExecute();
}

// Minimise and restore are opposites: exactly one of the two is enabled, depending on OnScreen().
// A missing settings object counts as the boss key being off.
void TfrmPopwardenMain::UpdateWindowActions() {
    const TBossKeyActionState boss = BossKeyActionState(settings_ && settings_->UseBossKey());
    actnBossKey->setEnabled(boss.Enabled);
    actnBossKey->setText(ToQ(boss.Caption));
    actnMinimizeToTray->setEnabled(OnScreen());
    actnRestorePopwarden->setEnabled(!OnScreen());
}

// Depends on the action's check mark, so it has to be called after that mark has changed.
void TfrmPopwardenMain::UpdateTrayHint() {
    cltrcnMain->SetHint(actnPWEnabled->isChecked() ? "Hbw Popwarden!\r[up and running]" : "Hbw Popwarden!\r[disabled]");
}

// ---------------------------------------------------------------------------------------------
// Destruction

TfrmPopwardenMain::~TfrmPopwardenMain() {
    // These handlers lead back into this window through SaveData, so they are cleared before the
    // first object is freed.
    platform::SetDisplayLostHandler(nullptr);
    TPwApplication::WatchDisplayConnection({});
    // A running request reports into the objects freed below: it goes first, and no timer may
    // start another while it is waited for.
    tmrCheck.stop();
    // The forum window borrows the server context, the forum content and the settings, and
    // therefore goes before all three.
    delete forum_;
    serverClient_->FreeConnectionThreads();
    delete serverClient_;
    serverClient_ = nullptr;
    // Closed before the registration is dropped; after these two lines no bus message can call
    // HandleMessage on a window that is being taken apart.
    if (dispatcher_) dispatcher_->Close();
    registration_.reset();
    qApp->removeEventFilter(hintFilter_);
    tmrMain.stop();
    tmrCheck.stop();
    if (autoSave_) autoSave_->Stop();
    tmrBeforeEnable.stop();
    tmrActivate.stop();
    // The scan object borrows trash, window list, engine, lists and settings, so it is freed
    // before them and after the timer that drives it has stopped.
    scan_.reset();
    // Each step runs even when an earlier one failed: a settings file that cannot be written
    // must not cost the user the lists.
    try {
        UnloadKeyHookModule();
    } catch (const std::exception&) {
    }
    try {
        // The trash list was built with the settings pointer, so FreeSharedObjects runs while
        // settings_ is still alive.
        awayQueue_.clear();
        FreeSharedObjects();
    } catch (const std::exception&) {
    }
    try {
        if (settings_) settings_->Save();
    } catch (const std::exception&) {
    }
    forumContent_.reset(); // saves the read marks
    settings_.reset();
    smartEngine_.reset();
    for (auto* slot :
         {&lists_.CaptionBlacklist, &lists_.URLBlacklist, &lists_.CaptionExclusionlist, &lists_.URLExclusionlist}) {
        // One try block per list: an exception from Destroy() for one must not skip the others,
        // and the slot is cleared either way.
        try {
            if (*slot) (*slot)->Destroy();
        } catch (const std::exception&) {
        }
        slot->reset();
    }
    notices_.reset();
}

// ---------------------------------------------------------------------------------------------
// Activation, closing, exit

void TfrmPopwardenMain::showEvent(QShowEvent* e) {
    QMainWindow::showEvent(e);
    // Queued so that the showing is finished before the pages are walked and dialogs open. Several
    // shows in a row can queue this more than once; the test at the start of FormActivate lets one
    // through.
    if (!activated_)
        QMetaObject::invokeMethod(
            this, [this] { Guarded([this] { FormActivate(); }); }, Qt::QueuedConnection);
}

void TfrmPopwardenMain::FormActivate() {
    if (activated_ || exitMode_ == kExitFailedStart) return;
    // Set before processEvents() below, which may deliver another queued activation.
    activated_ = true;
    // Shows each page briefly, from 5 down to 0, letting its pending events run. Counting
    // downwards ends on page 0, the one FormCreate selected, so the headings still match.
    for (int i = kPageCount - 1; i >= 0; --i) {
        pgcntrlMain->setCurrentIndex(i);
        QApplication::processEvents();
    }
    // FormCreate has already counted this start, so 1 means the counter stood at 0 before.
    if (settings_ && settings_->Launches() == 1) {
        MessageBoxes::Show(kWelcome, "Information", MsgIcon::Information);
        ShowSettingsDialog();
    }
    tmrActivate.start();
}

// Does not catch errors itself: they reach the Guarded call that encloses the caller.
void TfrmPopwardenMain::SaveSettingsReporting() {
    if (settings_) settings_->Save();
}

// Decides between ending the program and hiding the window. exitMode_ is 1 after an explicit exit;
// otherwise the setting for the title bar's close button decides, with 1 for ending and 0 for
// hiding after an optional explanation.
void TfrmPopwardenMain::closeEvent(QCloseEvent* e) {
    if (!settings_) {
        e->accept();
        return;
    }
    // Shown just for a plain close that will end up in the tray, so an explicit exit is never held
    // up by this dialog.
    if (exitMode_ == 0 && settings_->SystemMenuClose() == 0 && settings_->ShowClosingMessage()) {
        TfrmClose dlg(TTrayIcon::Available(), this);
        dlg.exec();
        settings_->SetShowClosingMessage(!dlg.DoNotShowAgain());
        Guarded([this] { SaveSettingsReporting(); });
    }
    const bool mayClose = exitMode_ == 1 || settings_->SystemMenuClose() == 1;
    if (!mayClose) {
        // The close is refused first and replaced by hiding, so the window object and its timers
        // live on.
        e->ignore();
        HideToTray();
        return;
    }
    actnPWEnabled->setEnabled(false);
    e->accept();
    // The program is ending: a message being written goes without a question (nobody may be
    // there to answer one, as after SIGTERM).
    if (forum_) forum_->CloseWithoutAsking();
    // Gone from the bus at once, so an uninstaller polling for us sees the end.
    if (dispatcher_) dispatcher_->Close();
    registration_.reset();
    // Ending is requested explicitly and after this event has been handled, so it does not depend
    // on which other windows are still open.
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

// Called when the display goes away. It writes what the autosave considers changed and shows no
// question, as there may be no screen left for one.
void TfrmPopwardenMain::SaveData() {
    if (autoSave_) autoSave_->SaveChanges();
}

void TfrmPopwardenMain::CloseApplication() {
    // Has to be set before close(), since closeEvent reads it immediately.
    exitMode_ = 1;
    close();
}

// Prepares for the end of the desktop session and returns whether it may go on. The startup offer
// appears at most once, unless the user cancels; settings and lists are saved whatever the answer.
bool TfrmPopwardenMain::QueryEndSession() {
    bool allow = true;
    if (settings_ && !settings_->OnceClosed()) {
        // Set even when a startup entry already exists, so later logouts skip the registry lookup.
        settings_->SetOnceClosed(true);
        std::string entry;
        Guarded([&] { entry = GetRunAtStartup(*ctx_.platform->registry, kRunValueName); });
        if (entry.empty()) {
            MsgResult answer = MessageBoxes::Show(kStartupOffer, "(One time) Confirmation", MsgIcon::Question,
                                                  MsgButtons::YesNoCancel);
            if (answer == MsgResult::Yes)
                Guarded([&] {
                    SetRunAtStartup(*ctx_.platform->registry, true, kRunValueName,
                                    "\"" + ctx_.ExePath + "\" -nosplash -minimize");
                });
            allow = answer != MsgResult::Cancel;
            // Cancel resets the mark to false, so the offer comes again at the next logout; Yes
            // and No both leave it true.
            settings_->SetOnceClosed(allow);
        }
    }
    actnPWEnabled->setEnabled(false);
    Guarded([this] { SaveSettingsReporting(); });
    SaveLists();
    // With 1 the close that follows a permitted logout passes closeEvent without dialogs. After
    // Cancel the 0 restores normal closing.
    exitMode_ = allow ? 1 : 0;
    return allow;
}

// ---------------------------------------------------------------------------------------------
// Tray

void TfrmPopwardenMain::HideToTray(bool evenWithoutTray) {
    // Besides ignoring a window that is already hidden, this absorbs the second call that
    // changeEvent may queue in response to showMinimized() below.
    if (!isVisible()) return;
    // Without a notification area a hidden window could never be found again.
    if (!evenWithoutTray && !TTrayIcon::Available()) {
        if (!isMinimized()) showMinimized();
        return;
    }
    // Keeps for example "maximised" while dropping "minimised", so RestoreFromTray does not bring
    // back a minimised window.
    rememberedState_ = windowState() & ~Qt::WindowMinimized;
    showMinimized();
    hide();
}

// Serves hidden and merely minimised windows alike, and is used by the tray, the menu action and
// the bus message.
void TfrmPopwardenMain::RestoreFromTray() {
    const bool wasHidden = !isVisible();
    show();
    // Just for a window that was hidden: one that was merely minimised still has its own state,
    // and rememberedState_ could be out of date. The next line removes the minimised flag in both
    // cases.
    if (wasHidden) setWindowState(rememberedState_);
    setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    activateWindow();
    pgcntrlMainChange();
}

// Splits the tick count into whole units for the tray menu. Units with the value 0 are written out
// too, giving texts such as "0 days, 3 hours, 12 minutes and 5 seconds".
std::string TfrmPopwardenMain::UptimeCaption(std::uint32_t ticks) {
    const TSpanParts p = SplitSpan(ticks);
    return std::to_string(p.Days) + " days, " + std::to_string(p.Hours) + " hours, " + std::to_string(p.Minutes) +
           " minutes and " + std::to_string(p.Seconds) + " seconds";
}

// Panel 0 is the wide left one; every other number means the fixed panel on the right.
void TfrmPopwardenMain::SetStatusText(int panel, const std::string& text) {
    (panel == 0 ? stsbrPanel0 : stsbrPanel1)->setText(DisplayText(text));
}

void TfrmPopwardenMain::ShowAwayMessages(std::vector<std::string> entries) {
    // show() does not block, so the caller continues while the messages are open. The entries are
    // moved, as the viewer needs them longer than this call lasts.
    auto* viewer = new TfrmMessages(std::move(entries), this);
    viewer->show();
}

// ---------------------------------------------------------------------------------------------
// Messages

std::intptr_t TfrmPopwardenMain::HandleMessage(std::uint32_t message, std::uintptr_t, std::intptr_t) {
    // Presence polls and layout requests are left out of the test log. The logged number is the
    // distance from WM_USER, so the message WM_USER + 5 appears as "MSG|WM_USER+5".
    if (TestLog::Enabled() && message != wm::Presence && message != wm::ApplyLayout)
        TestLog::Write("MSG|WM_USER+" + std::to_string(message - pw::msg::WM_USER));
    // Single entry point for bus messages and for calls from within this window. Neither parameter
    // is used, and the result is the answer to the sender: queries return a value, commands return
    // 0, and so does an unknown message.
    switch (message) {
    case wm::Restore:
        RestoreFromTray();
        return 0;
    case wm::UndoLastKill:
        UndoLastKill();
        return 0;
    case wm::ToggleBoss:
        ToggleBossMode();
        return 0;
    case wm::BossQuery:
        // Before the scan object exists, and after it is gone, the answer is 0, like that of an
        // inactive boss mode.
        return scan_ ? scan_->BossQuery() : 0;
    case wm::KillForeground:
        return scan_ ? scan_->KillForeground() : 0;
    case wm::AddForegroundUrl:
        return scan_ ? scan_->AddForegroundUrl() : 0;
    case wm::Presence:
        return kPresenceAnswer;
    case wm::UserActivity:
        UserActivity();
        return 0;
    case wm::ApplyLayout:
        ApplyLayoutAndColours();
        return 0;
    case wm::Exit:
        CloseApplication();
        return 0;
    case wm::SmartKeysQuery:
        return settings_ && settings_->SmartKeys() ? 1 : 0;
    case wm::BossKeyQuery:
        return settings_ && settings_->UseBossKey() ? 1 : 0;
    case wm::SettingsQuery:
        return reinterpret_cast<std::intptr_t>(settings_.get());
    case wm::UninstallCleanUp:
        UninstallCleanUp();
        return 0;
    default:
        return 0;
    }
}

void TfrmPopwardenMain::ApplyLayoutAndColours() {
    const bool classic = settings_ && settings_->UseClassicLayout();
    otlkbrMain->setVisible(!classic);
    pnlClassic->setVisible(classic);
    // isHidden() reports the bar's own flag. isVisible() would be false during startup, when the
    // window itself has not been shown yet, and the top panel would wrongly disappear.
    pnlTop->setVisible(!otlkbrMain->isHidden());
    // Without settings the outlook layout is chosen and the colours stay as they are.
    if (!settings_) return;
    const QColor back = ToQColor(settings_->ListBackground(), QApplication::palette());
    const QColor text = ToQColor(settings_->ListForegroundNormal(), QApplication::palette());
    for (QAbstractItemView* view : pgcntrlMain->findChildren<QAbstractItemView*>()) {
        QPalette pal = view->palette();
        // The open-windows view stays grey while the killer is off.
        if (!(scan_ && view == scan_->OpenView() && !actnPWEnabled->isChecked())) pal.setColor(QPalette::Base, back);
        pal.setColor(QPalette::Text, text);
        view->setPalette(pal);
    }
}

// True while this process is registered on the bus; false after a failed registration and once
// closeEvent has given it up.
bool TfrmPopwardenMain::SelfQueryPresence() {
    return registration_ != nullptr;
}

// Removes the startup entry, then makes sure no instance keeps running. The removal comes first
// and its failure is swallowed, so the program is asked to close even if the registry cannot be
// written.
void TfrmPopwardenMain::UninstallCleanUp() {
    try {
        SetRunAtStartup(*ctx_.platform->registry, false, kRunValueName, "");
    } catch (const std::exception&) {
    }
    // This process holds the class while it is reachable, so the window found is this one.
    const bool self = SelfQueryPresence();
    if (self || InstanceRunning(*ctx_.platform->bus)) {
        MessageBoxes::Show(kStillRunningText, "Information", MsgIcon::Information);
        if (self) {
            // Our own exit runs as soon as this message is answered; polling for it here could only time out.
            QMetaObject::invokeMethod(
                this, [this] { CloseApplication(); }, Qt::QueuedConnection);
        } else if (!CloseRunningInstance(*ctx_.platform->bus,
                                         ctx_.RealBus ? EntryClock::Real() : EntryClock::Of(*ctx_.platform->system))) {
            MessageBoxes::Show(
                "Popwarden could not be closed by the uninstaller, please shut it down before clicking OK...",
                "Information", MsgIcon::Information);
        }
    }
    // The final message is left out when the program was started with further arguments.
    if (ctx_.Args.size() <= 1)
        MessageBoxes::Show("Uninstall actions successfully completed.", "Information", MsgIcon::Information);
}

// ---------------------------------------------------------------------------------------------
// Pages, status bar, window state

void TfrmPopwardenMain::pgcntrlMainChange() {
    const int i = pgcntrlMain->currentIndex();
    // Protects the table accesses below; a stack without a current page reports -1.
    if (i < 0 || i >= kPageCount) return;
    if (auto* b = pnlClassic->findChild<QToolButton*>(kPages[i].classicButton); b && i == 0) b->setChecked(true);
    listPages_->PageChanged(i);
    // The trash view is refilled on every visit, as kills may have been added while another page
    // was showing.
    if (i == TMainScan::kTrashPage && scan_) scan_->FillTrashView();
    lblTabName->setText(kPages[i].caption);
    lblTabDesc->setText(kPages[i].hint);
}

// Selects a page and brings both layouts into line, so a later layout switch shows the right
// selection. The index is not checked and must be a valid row of kPages; the page actions, which
// call this, pass their own row number.
void TfrmPopwardenMain::ChangeTab(int index) {
    pgcntrlMain->setCurrentIndex(index);
    pgcntrlMainChange();
    lblWindowInfo->setText(kPages[index].windowInfo);
    if (auto* b = pnlClassic->findChild<QToolButton*>(kPages[index].classicButton)) b->setChecked(true);
    // The outlook bar's place of each page: (group, item).
    static constexpr std::pair<int, int> kOutlookItem[] = {{0, 0}, {1, 0}, {1, 1}, {1, 2}, {1, 3}, {0, 1}};
    outlookBar_->SelectItem(kOutlookItem[index].first, kOutlookItem[index].second);
}

// Reacts to minimising and maximising after the base class has handled the event. The follow-up
// work is queued, since it changes the window state or size again and should not do so inside this
// event.
void TfrmPopwardenMain::changeEvent(QEvent* e) {
    QMainWindow::changeEvent(e);
    if (e->type() != QEvent::WindowStateChange) return;
    UpdateWindowActions();
    if (isMinimized() && settings_ && settings_->SystemMenuMinimize() == 1)
        QMetaObject::invokeMethod(
            this, [this] { HideToTray(); }, Qt::QueuedConnection);
    if (isMaximized()) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                // The state may have changed between queuing and running, for example when the
                // user restored the window quickly.
                if (!isMaximized()) return;
                const auto taskbar = ctx_.platform->windows->taskbarRect();
                // Window managers that keep their panels free need no help.
                if (!taskbar || frameGeometry().bottom() < taskbar->Top) return;
                const TRect r = MaximisedRect(ctx_.platform->windows->screenSize(), taskbar);
                // The rectangle is the whole window, its frame included.
                const QSize frame = frameGeometry().size() - geometry().size();
                // move() positions the window including its frame, whereas resize() sets the area
                // inside it. Hence the frame's size is subtracted: a rectangle 1030 wide with 10
                // pixels of frame gives an inner width of 1020.
                move(r.Left, r.Top);
                resize(r.width() - frame.width(), r.height() - frame.height());
            },
            Qt::QueuedConnection);
    }
}

// Computes the outer rectangle of a maximised window that ends at the taskbar's top edge. The
// height reduces to that edge plus 1; with no taskbar the screen's height takes its place.
TRect TfrmPopwardenMain::MaximisedRect(TSize screen, std::optional<TRect> taskbar) {
    // The platform's own maximised size reaches 3 pixels past every screen edge.
    const int height = (screen.Height + 6) - (screen.Height - (taskbar ? taskbar->Top : screen.Height)) - 5;
    // For a screen of 1024 x 768 and a taskbar starting at 740, the height is 774 - 28 - 5 = 741,
    // giving left -3, top -3, right 1027 and bottom 738. Without a taskbar the height is 769 and
    // the bottom 766.
    return TRect{-3, -3, -3 + screen.Width + 6, -3 + height};
}

void TfrmPopwardenMain::resizeEvent(QResizeEvent* e) {
    // The base class lays out the status bar first, so its width is up to date for the next step.
    // max() keeps the limit from going negative when the bar is narrower than the fixed panel.
    QMainWindow::resizeEvent(e);
    // A maximum, not a fixed width: the panel must never make the window wider.
    stsbrPanel0->setMaximumWidth(std::max(0, statusBar()->width() - kStatusPanel1Width));
}

bool TfrmPopwardenMain::event(QEvent* e) {
    // Hints of menu and toolbar actions arrive as status tips. Returning true keeps QMainWindow
    // from showing them as a temporary message, which would cover the left panel; the text goes
    // into that panel instead.
    if (e->type() == QEvent::StatusTip) {
        stsbrPanel0->setText(ToQ(StatusTextForHint(FromQ(static_cast<QStatusTipEvent*>(e)->tip()))));
        return true;
    }
    return QMainWindow::event(e);
}

} // namespace pw::app
