#pragma once
// TfrmPopwardenMain: the main window. It creates and frees the shared objects, answers the
// numbered messages of other processes, owns the tray icon and the notices, and decides what
// closing the window means.

#include "app/entry/AppContext.h"
#include "base/SafeFile.h"
#include "core/BlexItems.h"
#include "platform/MessageBus.h"

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QLabel;
class QMenu;
class QSessionManager;
class QStackedWidget;

namespace pw {
class TSettings;
class TTrashItems;
class TIEList;
class TKeyHookModule;
class TSmartEngine;
class TForumContent;
} // namespace pw

namespace pw::app {

class TNoticeCenter;
class TSlidingNoticeHost;
class TTrayIcon;
class THintFilter;
class TBusDispatcher;
class TListPages;
class TOutlookBar;
class TServerClientUi;
class TMainScan;
class THelpWindowViewer;
class TfrmForum;
class TAutoSave;

class TfrmPopwardenMain : public QMainWindow {
    Q_OBJECT
  public:
    static constexpr int kClientWidth = 763;
    static constexpr int kClientHeight = 523;
    static constexpr int kStatusPanel1Width = 200;
    static constexpr int kExitFailedStart = -999;

    // Runs the start-up (FormCreate). Check ExitMode() afterwards: -999 means the start failed.
    explicit TfrmPopwardenMain(TAppContext ctx, QWidget* parent = nullptr);
    ~TfrmPopwardenMain() override;

    int ExitMode() const { return exitMode_; }
    bool StartMinimized() const { return startMinimized_; }
    TSettings* Settings() const { return settings_.get(); }
    TTrashItems* TrashItems() const { return trash_.get(); }
    TIEList* IEList() const { return ieList_.get(); }
    TSmartEngine* SmartEngine() const { return smartEngine_.get(); }
    const TBlexLists& Lists() const { return lists_; }
    const std::string& DataFolder() const { return dataFolder_; }
    const std::string& SettingsFile() const { return settingsFile_; }
    const std::string& SmartEngineFile() const { return smartEngineFile_; }
    const std::string& ServerResponseFile() const { return serverResponseFile_; }
    TNoticeCenter& Notices() { return *notices_; }
    TTrayIcon& Tray() { return *cltrcnMain; }
    TSlidingNoticeHost& SlidingNotices() { return *msnpMain; }
    TServerClientUi& ServerClient() { return *serverClient_; }
    TForumContent* ForumContent() const { return forumContent_.get(); }
    // The forum window while it is open.
    TfrmForum* Forum() const;
    // actnVERO: brings the open forum window to the front, or opens and loads it.
    void actnVEROExecute();
    std::vector<std::string>& AwayQueue() { return awayQueue_; }
    bool BossMode() const;
    TMainScan& Scan() { return *scan_; }
    bool FirstActivationDone() const { return activated_; }
    // The four list pages; also the add-to-list dialog of the smart keys.
    TListPages& ListPages() { return *listPages_; }
    TOutlookBar& OutlookBar() { return *outlookBar_; }
    void ChangeTab(int index);
    // Opens a help topic (a constant of system/HelpTopics.h) in the help window.
    void ShowHelp(const std::string& topic);
    THelpWindowViewer* HelpWindows() const { return helpViewer_.get(); }

    // Shown and not minimised (Qt counts a minimised window as visible).
    bool OnScreen() const { return isVisible() && !isMinimized(); }
    // Without a notification area the window is minimized instead, unless `evenWithoutTray`
    // (the boss key, which must hide it whatever the desktop has).
    void HideToTray(bool evenWithoutTray = false);
    void RestoreFromTray();
    // "Close application" and the exit message: exit mode 1, then close.
    void CloseApplication();
    // Writes the lists, the settings and the point lists without a word (the display is gone).
    void SaveData();
    // The numbered messages of the bus (WM_USER + n).
    std::intptr_t HandleMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);
    // The desktop session is ending: the one-time start-up offer and the saves. False keeps the
    // session from ending (the user chose Cancel).
    bool QueryEndSession();
    // Refreshes the current page.
    void pgcntrlMainChange();
    // Text of a status bar panel (0: the hint, 1: the 200-pixel panel).
    void SetStatusText(int panel, const std::string& text);
    // The settings were applied: the key hook module reads its keys again from the settings file.
    void KeyHookSettingsChanged();
    // Opens the away-messages viewer on the queued notices (not modally).
    void ShowAwayMessages(std::vector<std::string> entries);
    // "%d days, %d hours, %d minutes and %d seconds" of a tick count.
    static std::string UptimeCaption(std::uint32_t ticks);
    // The rectangle a maximised window gets: it leaves the task bar free.
    static TRect MaximisedRect(TSize screen, std::optional<TRect> taskbar);

  protected:
    void closeEvent(QCloseEvent* e) override;
    void showEvent(QShowEvent* e) override;
    void changeEvent(QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    bool event(QEvent* e) override;

  private:
    // Start-up, step by step.
    void FormCreate();
    void BuildWindow();
    void BuildActions();
    void BuildMenus();
    void BuildTray();
    void ListenOnBus();
    void SetUpHelp();
    void InstallFonts();
    bool CopyDefaultFilesIfNeeded();
    bool CreateSettings();
    // The data folder private to the user and locked for this instance; false (after telling
    // the user why) when it cannot be.
    bool ClaimDataFolder();
    // Parts that later work fills in.
    void CreateTrashList();
    void CreateBrowserWindowList();
    void CreateSmartEngine();
    void CreateLists();
    void FillListViews();
    void CreateForumContent();
    bool LoadKeyHookModule();
    void UnloadKeyHookModule();
    void SaveLists();
    void FreeSharedObjects();
    void ClearOpenWindowsView();
    void tmrMainTimer();
    void tmrCheckTimer();
    void tmrBeforeEnableTimer();
    void tmrActivateTimer();
    void ShowSettingsDialog();
    void ShowTipOfTheDay();
    void ToggleBossMode();
    void UndoLastKill();
    void UserActivity();
    // The bubble of a "[REASON]" hint: the selected row's details of the open-windows or trash view.
    std::optional<std::string> ReasonHintFor(QWidget* w);
    // Messages and actions.
    void FormActivate();
    void ApplyLayoutAndColours();
    void UninstallCleanUp();
    void actnPWEnabledExecute();
    void UpdateTrayHint();
    // What the Extra and tray menus' own actions offer now: the boss key only while "Use boss
    // key" is on, "Minimize to tray" only while the window is on screen, "Restore" otherwise.
    void UpdateWindowActions();
    void SaveSettingsReporting();
    bool SelfQueryPresence();

    TAppContext ctx_;
    int exitMode_ = 0;
    bool startMinimized_ = false;
    bool activated_ = false;
    Qt::WindowStates rememberedState_ = Qt::WindowNoState;
    std::string dataFolder_, settingsFile_, smartEngineFile_, serverResponseFile_;

    std::unique_ptr<FolderLock> dataLock_;
    std::string busProblem_; // why this instance cannot be reached on the message bus
    std::unique_ptr<TSettings> settings_;
    std::unique_ptr<TTrashItems> trash_;
    std::unique_ptr<TIEList> ieList_;
    std::unique_ptr<TSmartEngine> smartEngine_;
    std::unique_ptr<TForumContent> forumContent_;
    QPointer<TfrmForum> forum_;
    TBlexLists lists_;
    std::vector<std::string> awayQueue_;
    std::unique_ptr<TKeyHookModule> keyHook_;
    std::unique_ptr<platform::MessageBus::Registration> registration_;
    std::shared_ptr<TBusDispatcher> dispatcher_;
    TAutoSave* autoSave_ = nullptr;

    // Controls and components, named as the design names them.
    QStackedWidget* pgcntrlMain = nullptr;
    QWidget* otlkbrMain = nullptr; // the outlook bar panel
    QWidget* pnlClassic = nullptr; // the classic button bar
    QWidget* pnlTop = nullptr;     // the panel above the pages
    QLabel* lblTabName = nullptr;
    QLabel* lblTabDesc = nullptr;
    QLabel* lblWindowInfo = nullptr;
    QLabel* stsbrPanel0 = nullptr;
    QLabel* stsbrPanel1 = nullptr;
    std::vector<QWidget*> pages_;
    std::vector<QAction*> pageActions_;
    TOutlookBar* outlookBar_ = nullptr;
    TListPages* listPages_ = nullptr;
    // Commands of later work, present in the menus and the outlook bar.
    QAction* actnExcludeFromExclusion = nullptr;
    QAction* actnHelpContents = nullptr;
    QAction* actnTipOfTheDay = nullptr;
    QAction* actnHomepage = nullptr;
    QAction* actnEmail = nullptr;
    QAction* actnDonate = nullptr;

    QAction* actnPWEnabled = nullptr;
    QAction* actnExit = nullptr;
    QAction* actnSettings = nullptr;
    QAction* actnVERO = nullptr;
    QAction* actnCloseAll = nullptr;
    QAction* actnBossKey = nullptr;
    QAction* actnMinimizeToTray = nullptr;
    QAction* actnRestorePopwarden = nullptr;
    QAction* actnAbout = nullptr;
    QAction* mntmWindowsUpTime = nullptr;

    TTrayIcon* cltrcnMain = nullptr;
    QMenu* pmnTray = nullptr;
    TSlidingNoticeHost* msnpMain = nullptr;
    std::unique_ptr<TNoticeCenter> notices_;
    THintFilter* hintFilter_ = nullptr;
    TServerClientUi* serverClient_ = nullptr;
    std::unique_ptr<TMainScan> scan_;
    std::unique_ptr<THelpWindowViewer> helpViewer_;

    QTimer tmrMain, tmrCheck, tmrBeforeEnable, tmrActivate;
};

} // namespace pw::app
