#pragma once
// The main window's side of the scan-and-kill cycle: the open-windows and trash views, the
// actions on them, boss mode and the smart keys, and the ports through which the scan tick
// reaches the window, the tray and the notices.

#include "core/AwayState.h"
#include "core/BossAndSmartKeys.h"
#include "core/Ports.h"
#include "core/ScanCycle.h"
#include "core/ScanPorts.h"

#include <QObject>
#include <QTimer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QMenu;
class QStackedWidget;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace pw {
struct TTrashItem;
namespace platform {
struct Platform;
}
} // namespace pw

namespace pw::app {

class TfrmPopwardenMain;
class TNoticeCenter;
class TTrayIcon;

class TSortState;

class TMainScan : public QObject {
    Q_OBJECT
  public:
    static constexpr int kOpenPage = 0;
    static constexpr int kTrashPage = 5;

    struct Parts {
        TfrmPopwardenMain* main = nullptr;
        QTimer* timer = nullptr; // tmrMain
        TTrayIcon* tray = nullptr;
        QStackedWidget* pages = nullptr;
        QAction* enabledAction = nullptr;  // actnPWEnabled
        QAction* closeAllAction = nullptr; // actnCloseAll
        QMenu* extraMenu = nullptr;
        QAction* activateAction = nullptr; // "Bring to front" of the open-windows menu; made here when null
        QAction* excludeExclusionAction = nullptr; // "Exclude from exclusion"; made here and put in the Extra menu when null
        QMenu* openMenu = nullptr;         // the open-windows page's pop-up menu
        QAction* reasonsAction = nullptr;  // "Smart detection reasons..." of the open-windows menu
        TSortState* sort = nullptr;        // the sort state the list views share
        platform::Platform* platform = nullptr;
        TNoticeCenter* notices = nullptr;
    };
    // The shared objects the tick works on, once start-up has made them.
    struct Shared {
        TSettings* settings = nullptr;
        TTrashItems* trash = nullptr;
        TIEList* list = nullptr;
        TSmartEngine* engine = nullptr;
        TBlexLists* lists = nullptr;
        std::vector<std::string>* awayQueue = nullptr;
    };

    // Builds the two views on their pages and the actions; the scan starts with Bind.
    explicit TMainScan(Parts parts);
    ~TMainScan() override;

    void Bind(Shared shared);
    bool Bound() const { return cycle_ != nullptr; }

    void Tick();
    // The early pass, run when the window system reports new or renamed windows.
    void EarlyScan();
    void EnabledExecute();
    void ClearOpenView();
    void FillTrashView();
    void ToggleBoss();
    int BossQuery() const { return boss_.Query(); }
    void UndoLastKill();
    int KillForeground();
    int AddForegroundUrl();
    void UserActivity() { away_.UserActivity(); }
    TAwayState& Away() { return away_; }
    void SetKeysWatched(bool watched) {
        if (cycle_) cycle_->SetKeysWatched(watched);
    }
    const TSmartNoticeClock& NoticeClock() const { return clock_; }

    // Manual kill of the selected open-window rows, then a tick at once.
    void KillSelected();
    // Restores the selected trash row.
    void RestoreSelected(bool exclude);
    // The entry of the selected open-window row, looked up now (null when none or gone).
    TWindowInfo* SelectedOpenEntry();
    // The selected trash item (null when none).
    const TTrashItem* SelectedTrashItem();

    // Where the list pages plug in (their view filling and the add dialog).
    std::function<void(TListKind)> FillListViewHook;
    std::function<void(TBLEXItems&, const std::string&, const std::string&, const std::string&)> AddToListHook;

    // The safe-smart question (the dialog unless replaced).
    void SetSafeSmartPrompt(std::unique_ptr<SafeSmartPrompt> prompt);

    QTreeWidget* OpenView() const { return lstvwOpen; }

    // The actions' enabled state and the tray hint, from what they depend on now. Runs by itself
    // when that changes; menus run it before they show.
    void UpdateActions();
    QTreeWidget* TrashView() const { return lstvwTrash; }

  private:
    class TimerPort;
    class TrayPort;
    class MainPort;
    class ViewsPort;
    class NoticesPort;
    class AddToListPort;
    class EventLoopPort;
    friend class ViewsPort;

    void BuildViews();
    void BuildActions();
    void WatchActionState();
    bool eventFilter(QObject* watched, QEvent* event) override;
    // POPWARDEN_TEST_STATE names a file that gets, after every tick, the tick count, boss mode
    // and the tray icon, the away state, the trash list and the open windows, one escaped line
    // each, for tests that drive the real program.
    void WriteTestState();
    // Starts the early pass (after a short pause that gathers a burst) when the window system
    // has news.
    void WatchWindowChanges();
    void CheckWindowChanges();

    Parts p_;
    Shared s_;
    QTreeWidget* lstvwOpen = nullptr;
    QTreeWidget* lstvwTrash = nullptr;
    QAction* actnExcludeExclusion = nullptr;
    QAction* actnRestore = nullptr;
    QAction* actnExcludeAndRestore = nullptr;
    QAction* actnActivate = nullptr;
    QAction* actnTrashReasons = nullptr;
    QTimer earlyTimer_;

    TAwayState away_;
    TBossMode boss_;
    TSmartNoticeClock clock_;
    std::unique_ptr<TimerPort> timerPort_;
    std::unique_ptr<TrayPort> trayPort_;
    std::unique_ptr<MainPort> mainPort_;
    std::unique_ptr<ViewsPort> viewsPort_;
    std::unique_ptr<NoticesPort> noticesPort_;
    std::unique_ptr<AddToListPort> addPort_;
    std::unique_ptr<EventLoopPort> eventsPort_;
    std::unique_ptr<SafeSmartPrompt> safeSmart_;
    std::unique_ptr<SafeSmartPrompt> safeSmartForward_;
    std::unique_ptr<TScanCycle> cycle_;
    std::string testStateFile_;
};

} // namespace pw::app
