/*
 * Joins the window scan to the Qt main window: it builds the open-windows and trash views with
 * their actions, and wraps the timer, tray, window, views and notices in small ports through which
 * the scan cycle reaches them. The constructor builds the interface; Bind then brings the shared
 * lists and settings and creates the cycle, and until then the scan commands return at once. A
 * tick or an early pass runs the cycle, which updates the views through the ports, and the
 * actions' enabled state is then worked out again. Rows hold a window handle or a trash index
 * instead of a pointer, and the entry is looked up at each use.
 */
#include "app/mainwindow/MainScan.h"

#include "app/mainwindow/FormMain.h"
#include "ui/GridItemDelegate.h"
#include "ui/Hints.h"
#include "ui/MessageBoxes.h"
#include "app/notices/NoticeCenter.h"
#include "ui/PwApplication.h"
#include "ui/QtText.h"
#include "app/notices/TrayIcon.h"
#include "core/BlexItems.h"
#include "base/DateTime.h"
#include "core/IEList.h"
#include "core/Restore.h"
#include "base/SafeFile.h"
#include "core/Settings.h"
#include "core/SmartEngine.h"
#include "core/Trash.h"
#include "core/WindowActions.h"
#include "core/WindowInfo.h"
#include "app/mainwindow/ListSort.h"
#include "core/ScanCycle.h"
#include "net/ConnectionThread.h"
#include "core/ScoreWindow.h"
#include "dialogs/FormReadme.h"
#include "dialogs/FormSafeSmart.h"
#include "platform/Platform.h"

#include <QAction>
#include <algorithm>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QSocketNotifier>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cstdlib>

namespace pw::app {

namespace {

// Set on column 0 of an open-windows row: the window handle, stored as qulonglong.
constexpr int kHandleRole = Qt::UserRole;
// Long enough to take in a burst of windows, short enough that nobody sees a pop-up.
constexpr int kEarlyScanDelayMs = 3;
// Set on column 1 of a trash row: the item's index in the trash list, which does not depend on the
// order the rows are shown in.
constexpr int kTrashIndexRole = Qt::UserRole + 1;

// Settings colours: high byte FF is a system colour, otherwise red in the lowest byte.
QColor ColourOf(TSettingsColour c) {
    // Unsigned, so that the shift brings in zeros and a high byte of FF compares as 0xFF instead
    // of being sign-extended.
    const auto u = static_cast<std::uint32_t>(c);
    if ((u >> 24) == 0xFF) {
        const QPalette pal = QApplication::palette();
        return (u & 0xFF) == 15 ? pal.color(QPalette::Button) : pal.color(QPalette::Base);
    }
    // 0x000080FF gives red 255, green 128 and blue 0.
    return QColor(int(u & 0xFF), int((u >> 8) & 0xFF), int((u >> 16) & 0xFF));
}

// The list-view image list: one small mark per browser kind.
QIcon KindIcon(int index) {
    static const QColor colours[] = {QColor(30, 100, 200), QColor(0, 140, 120), QColor(200, 120, 20),
                                     QColor(120, 60, 160)};
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The mask brings any index into the four colours: 4 gives the first again, 5 the second.
    p.setBrush(colours[index & 3]);
    p.setPen(colours[index & 3].darker(160));
    p.drawEllipse(2, 2, 12, 12);
    return QIcon(pm);
}

// The page owns the view through Qt's parent link. Columns and header labels come from the same
// list, so their number cannot differ.
QTreeWidget* MakeReportView(QWidget* page, const char* name, const QStringList& columns) {
    auto* view = new QTreeWidget(page);
    view->setObjectName(name);
    view->setColumnCount(int(columns.size()));
    view->setHeaderLabels(columns);
    MakeReportLook(view);
    // With this policy the context menu consists of the actions added to the view itself.
    // BuildActions changes the policy where a menu of its own is to pop up.
    view->setContextMenuPolicy(Qt::ActionsContextMenu);
    SetHint(view, "[REASON]");
    // A widget can have only one layout, so one that the page already has is used again.
    auto* layout = page->layout() ? page->layout() : new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
    return view;
}

// Keeps a record of the state file on one line and its fields apart. The text a|b\c comes out as
// a\pb\\c.
std::string Escape(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s) {
        // The backslash is doubled as well, otherwise a caption holding the two characters \n
        // could not be told from one holding a line break.
        if (c == '\\')
            out += "\\\\";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c == '|')
            out += "\\p";
        else
            out += c;
    }
    return out;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Ports

class TMainScan::TimerPort : public ScanTimer {
  public:
    explicit TimerPort(QTimer& t) : t_(t) {}
    void stop() override { t_.stop(); }
    void start() override { t_.start(); }

  private:
    QTimer& t_;
};

// Passes an image or a hint on only when it differs from what the icon already has, so a tick that
// changes nothing leaves the tray alone.
class TMainScan::TrayPort : public Tray {
  public:
    explicit TrayPort(TTrayIcon& t) : t_(t) {}
    void setImage(int index) override {
        if (t_.ImageIndex() != index) t_.SetImageIndex(index);
    }
    void setHint(const std::string& hint) override {
        if (t_.Hint() != hint) t_.SetHint(hint);
    }
    void hideBalloon() override { t_.HideBalloon(); }
    bool isAnimating() override { return t_.Cycling(); }
    // Goes straight to the icon, because setImage would skip an index that is already set.
    void redraw() override { t_.SetImageIndex(t_.ImageIndex()); }
    void setVisible(bool visible) override { t_.SetVisible(visible); }

  private:
    TTrayIcon& t_;
};

// The main window as the scan and boss mode see it. Hiding through this port takes the program's
// other windows along and records them in hidden_ until the restore.
class TMainScan::MainPort : public MainWindow {
  public:
    MainPort(TfrmPopwardenMain& m, QStackedWidget* pages, platform::WindowSystem& windows)
        : m_(m), pages_(pages), windows_(windows) {}
    bool isVisible() override { return m_.isVisible(); }
    bool onScreen() override { return m_.OnScreen(); }
    // Without a page stack the open-windows page counts as not shown.
    bool showsOpenWindows() override { return m_.OnScreen() && pages_ && pages_->currentIndex() == kOpenPage; }
    void setVisible(bool visible) override { m_.setVisible(visible); }
    void sendToBack() override { m_.lower(); }
    // Only boss mode hides through here, and the boss key brings the windows back itself.
    void hideToTray() override {
        m_.HideToTray(true);
        HideOtherWindows();
    }
    void restoreFromTray() override {
        m_.RestoreFromTray();
        ShowOtherWindows();
    }
    void showAwayMessages(const std::vector<std::string>& entries) override { m_.ShowAwayMessages(entries); }

  private:
    // One window taken away, together with the way back: a handle means the window system hid it,
    // Minimised means showNormal, and neither means a plain show.
    struct Hidden {
        // The window can be destroyed while it is away; the pointer then reads as null and
        // ShowOtherWindows passes over it.
        QPointer<QWidget> Widget;
        Hwnd Handle = 0;      // taken off the screen by the window system
        bool Minimised = false;
    };

    // Every window of the program goes, not the main one alone (a tip, the settings, a question
    // stay open above a hidden main window). A modal one keeps its loop and what the user typed
    // in it: hiding it in Qt would end it, so the window system takes it off the screen, or
    // where it cannot, it is minimised. Notices and menus come and go: they are only closed.
    void HideOtherWindows() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            // The main window is handled by the caller. Windows already hidden or minimised are
            // not recorded, so the restore does not open what was put away before.
            if (w == &m_ || !w->isVisible() || w->isMinimized()) continue;
            const Qt::WindowType type = w->windowType();
            if (type == Qt::ToolTip || type == Qt::Popup || w->testAttribute(Qt::WA_ShowWithoutActivating)) {
                // Not recorded in hidden_, so it does not return with the others.
                w->hide();
                continue;
            }
            if (!w->isModal()) {
                w->hide();
                // Handle stays 0 and Minimised false, which leads the restore to the plain show.
                hidden_.push_back({w});
                continue;
            }
            const Hwnd handle = static_cast<Hwnd>(w->winId());
            // The result decides how the window is brought back: only a hide that succeeded
            // records the handle.
            if (windows_.showWindow(handle, ShowCommand::Hide)) {
                hidden_.push_back({w, handle});
            } else {
                w->showMinimized();
                // The handle is left at 0 because the restore tests it first and would otherwise
                // never reach showNormal.
                hidden_.push_back({w, 0, true});
            }
        }
    }
    void ShowOtherWindows() {
        for (const Hidden& h : hidden_) {
            if (!h.Widget) continue;
            if (h.Handle)
                windows_.showWindow(h.Handle, ShowCommand::Show);
            else if (h.Minimised)
                h.Widget->showNormal();
            else
                h.Widget->show();
        }
        // Emptied so that a later restore does not show the same windows again.
        hidden_.clear();
    }

    TfrmPopwardenMain& m_;
    QStackedWidget* pages_;
    platform::WindowSystem& windows_;
    std::vector<Hidden> hidden_;
};

// The scan knows the open-windows rows by their place in the browser window list; the view may
// show them sorted by a column, so the port keeps them in the list's order.
class TMainScan::ViewsPort : public Views {
  public:
    explicit ViewsPort(TMainScan& s) : s_(s) {}
    QTreeWidget& open() { return *s_.lstvwOpen; }

    // Counts rows_, whose order is the scan's own, so that row numbers mean the same here as in
    // the calls below.
    int openRowCount() override { return int(rows_.size()); }
    TOpenWindowRow openRow(int row) override {
        TOpenWindowRow r;
        // A row number out of range gives a default row instead of an error.
        if (QTreeWidgetItem* it = Row(row)) {
            r.Caption = FromQ(it->text(0));
            r.URL = FromQ(it->text(1));
            r.Status = FromQ(it->text(2));
            r.Handle = it->data(0, kHandleRole).value<qulonglong>();
        }
        return r;
    }
    void setOpenRowURL(int row, const std::string& url) override { SetCell(row, 1, url); }
    void setOpenRowStatus(int row, const std::string& status) override { SetCell(row, 2, status); }
    // Rows keep the handle only: the entry is found again by handle whenever it is needed,
    // because a refresh frees entries.
    void attachOpenRow(int row, TWindowInfo* entry) override {
        // A null entry leaves the row with the handle it has.
        if (QTreeWidgetItem* it = Row(row); it && entry)
            it->setData(0, kHandleRole, qulonglong(entry->Handle));
    }
    Hwnd selectedOpenWindow() override {
        // Several rows can be selected; the first one Qt returns stands for them, and 0 means that
        // none is.
        const auto sel = open().selectedItems();
        return sel.isEmpty() ? 0 : Hwnd(sel.first()->data(0, kHandleRole).value<qulonglong>());
    }
    // Replaces all rows. Items go into rows_ in the order received and only the view is sorted
    // afterwards, so rows_[2] remains the third window of the list wherever it is displayed. The
    // selection is carried over by handle, since the old items are gone.
    void rebuildOpenRows(const std::vector<TOpenWindowRow>& rows, const std::vector<TWindowInfo*>&,
                         Hwnd select) override {
        QTreeWidget& v = open();
        v.setUpdatesEnabled(false);
        // This silences the view but not its selection model, which is a separate object and still
        // reports the change that UpdateActions waits for.
        const QSignalBlocker block(&v);
        v.clear();
        // Clearing the view deleted the items these pointers referred to.
        rows_.clear();
        QTreeWidgetItem* selected = nullptr;
        for (const auto& r : rows) {
            auto* it = new QTreeWidgetItem(&v);
            rows_.push_back(it);
            it->setText(0, DisplayText(r.Caption));
            it->setText(1, DisplayText(r.URL));
            it->setText(2, DisplayText(r.Status));
            it->setIcon(0, KindIcon(r.StateIcon));
            it->setData(0, kHandleRole, qulonglong(r.Handle));
            // A select of 0 asks for no selection, so it must not match a row whose handle is 0.
            if (select != 0 && r.Handle == select) selected = it;
        }
        // Sorting moves the items without making new ones, so rows_ and selected stay valid.
        Sort();
        if (selected) {
            selected->setSelected(true);
            // NoUpdate moves the current item without touching the selection set in the line
            // above.
            v.setCurrentItem(selected, 0, QItemSelectionModel::NoUpdate);
        }
        v.setUpdatesEnabled(true);
    }
    void clearOpenRows() {
        // The pointers refer to items that clear deletes, so both have to be emptied together.
        rows_.clear();
        open().clear();
    }
    // By the column the user clicked last; in the list's order before the first click.
    void Sort() {
        if (!s_.p_.sort) return;
        // The initial value -1 tells a view that was never clicked from one sorted by column 0.
        const int column = s_.p_.sort->Column(&open(), -1);
        if (column < 0) return;
        // The direction is shared with the trash view, so a header click there shows here at the
        // next sort.
        open().sortItems(column, s_.p_.sort->Descending() ? Qt::DescendingOrder : Qt::AscendingOrder);
        open().header()->setSortIndicator(column, s_.p_.sort->Descending() ? Qt::DescendingOrder : Qt::AscendingOrder);
    }
    void setOpenBackground(TSettingsColour colour) override {
        QPalette pal = open().palette();
        // Base is the palette role that item views paint their background with.
        pal.setColor(QPalette::Base, ColourOf(colour));
        open().setPalette(pal);
    }
    // The list pages start at page 1 in the order of TListKind: a kind of value 2 is page 3.
    bool isListPageActive(TListKind list) override { return s_.p_.pages->currentIndex() == 1 + int(list); }
    void fillListView(TListKind list) override {
        // The hook is optional; without it the request has no effect.
        if (s_.FillListViewHook) s_.FillListViewHook(list);
    }
    void pageChanged() override { s_.p_.main->pgcntrlMainChange(); }
    void fillTrashView() override { s_.FillTrashView(); }
    void selectFirstTrashRow() override {
        QTreeWidget& t = *s_.lstvwTrash;
        // The first row is the top one as displayed, so after a header click it need not be the
        // newest kill.
        t.clearSelection();
        // An empty view has no item 0 and gives null, which leaves nothing selected.
        if (QTreeWidgetItem* it = t.topLevelItem(0)) {
            it->setSelected(true);
            t.setCurrentItem(it, 0, QItemSelectionModel::NoUpdate);
        }
    }

  private:
    QTreeWidgetItem* Row(int row) const {
        // A null result covers negative numbers and rows past the end, so callers test the pointer
        // and not the number.
        return row >= 0 && row < int(rows_.size()) ? rows_[std::size_t(row)] : nullptr;
    }
    void SetCell(int row, int column, const std::string& text) {
        QTreeWidgetItem* it = Row(row);
        const QString q = DisplayText(text);
        // Compared after DisplayText, as the cell holds converted text. An unchanged cell returns
        // here and costs no sort.
        if (!it || it->text(column) == q) return;
        it->setText(column, q);
        // Only a change in the sorted column can put the rows out of order.
        if (s_.p_.sort && s_.p_.sort->Column(&open(), -1) == column) Sort();
    }
    TMainScan& s_;
    std::vector<QTreeWidgetItem*> rows_; // the view's rows in the list's order
};

// The notice centre keeps its own start time; the tick reads and clears the shared clock.
class TMainScan::NoticesPort : public Notices {
  public:
    NoticesPort(TNoticeCenter& n, TSmartNoticeClock& clock) : n_(n), clock_(clock) {}
    void ShowNotice(const std::string& title, const std::string& text, NoticeIcon icon, bool smartKill) override {
        // Read before the call, so that a change afterwards shows that the notice started. With 0
        // before and 5000 after, 5000 goes to the shared clock; equal values leave the clock as it
        // is.
        const std::uint32_t before = n_.SmartNoticeStart();
        n_.ShowNotice(title, text, icon, smartKill);
        // A notice with time-out 0 is not shown and leaves the clock alone.
        if (smartKill && n_.SmartNoticeStart() != before) clock_.Start = n_.SmartNoticeStart();
    }

  private:
    TNoticeCenter& n_;
    TSmartNoticeClock& clock_;
};

// Reads the hook at the time of each call, so it can be set after this port was built. Without a
// hook the request is dropped.
class TMainScan::AddToListPort : public AddToListPrompt {
  public:
    explicit AddToListPort(TMainScan& s) : s_(s) {}
    void addToList(TBLEXItems& list, const std::string& text, const std::string& prompt,
                   const std::string& caption) override {
        if (s_.AddToListHook) s_.AddToListHook(list, text, prompt, caption);
    }

  private:
    TMainScan& s_;
};

class TMainScan::EventLoopPort : public EventLoop {
  public:
    // Runs whatever events are pending before it returns, so timers and clicks can change the
    // lists while a caller waits.
    void processMessages() override { QApplication::processEvents(); }
};

namespace {
// Refers to the owning pointer and not to the prompt it holds. SetSafeSmartPrompt can therefore
// exchange the prompt after Bind, while the cycle keeps using this same object.
class SafeSmartForward : public SafeSmartPrompt {
  public:
    explicit SafeSmartForward(std::unique_ptr<SafeSmartPrompt>& target) : target_(target) {}
    TSafeSmartAnswer ask(const TSafeSmartQuestion& q) override { return target_->ask(q); }

  private:
    std::unique_ptr<SafeSmartPrompt>& target_;
};
} // namespace

// ---------------------------------------------------------------------------------------------

TMainScan::TMainScan(Parts parts)
    : p_(parts), away_(*parts.platform->system), timerPort_(std::make_unique<TimerPort>(*parts.timer)),
      trayPort_(std::make_unique<TrayPort>(*parts.tray)), mainPort_(std::make_unique<MainPort>(*parts.main, parts.pages, *parts.platform->windows)),
      viewsPort_(std::make_unique<ViewsPort>(*this)),
      noticesPort_(std::make_unique<NoticesPort>(*parts.notices, clock_)),
      addPort_(std::make_unique<AddToListPort>(*this)), eventsPort_(std::make_unique<EventLoopPort>()),
      safeSmart_(std::make_unique<TSafeSmartDialogPrompt>(*parts.platform->windows, parts.main)) {
    // Without the variable the path stays empty and WriteTestState returns at once.
    if (const char* f = std::getenv("POPWARDEN_TEST_STATE")) testStateFile_ = f;
    // The order matters: the actions are attached to the views, and the watchers need the views'
    // selection models.
    BuildViews();
    BuildActions();
    WatchActionState();
}

// Defined here, where the port classes are complete, because the unique_ptr members need that to
// delete them.
TMainScan::~TMainScan() = default;

void TMainScan::SetSafeSmartPrompt(std::unique_ptr<SafeSmartPrompt> prompt) {
    // A null prompt is ignored, since SafeSmartForward calls through the pointer without a check.
    if (prompt) safeSmart_ = std::move(prompt);
}

void TMainScan::BuildViews() {
    lstvwOpen = MakeReportView(p_.pages->widget(kOpenPage), "lstvwOpen", {"Caption", "URL", "Smart detection"});
    lstvwOpen->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Widths that fit the window's default size; the last column takes what is left.
    lstvwOpen->header()->resizeSection(0, 230);
    lstvwOpen->header()->resizeSection(1, 230);
    connect(lstvwOpen, &QTreeWidget::itemDoubleClicked, this, [this] { Guarded([this] { KillSelected(); }); });

    lstvwTrash = MakeReportView(p_.pages->widget(kTrashPage), "lstvwTrash", {"Caption", "URL", "Engine", "Registered"});
    // One row at a time, which is why SelectedTrashItem can take the first selected item as the
    // whole answer.
    lstvwTrash->setSelectionMode(QAbstractItemView::SingleSelection);
    lstvwTrash->header()->resizeSection(0, 170);
    lstvwTrash->header()->resizeSection(1, 170);
    lstvwTrash->header()->resizeSection(2, 120);
    connect(lstvwTrash, &QTreeWidget::itemDoubleClicked, this, [this] { Guarded([this] { RestoreSelected(false); }); });
}

// Takes over the actions that Parts supplies and makes the others, then connects them and builds
// the trash menu. It ends with UpdateActions, which uses the actions without null checks, so all
// of them have to exist by then.
void TMainScan::BuildActions() {
    QWidget* owner = p_.main;
    auto make = [owner](const char* name, const char* caption, const std::string& hint, const char* keys) {
        auto* a = new QAction(caption, owner);
        a->setObjectName(name);
        SetHint(a, hint);
        if (keys) {
            a->setShortcut(QKeySequence(keys));
            // Qt serves a shortcut only for an action that belongs to a widget. Actions without
            // keys are reached through the menus and need no such link.
            owner->addAction(a);
        }
        return a;
    };
    if (p_.excludeExclusionAction) {
        actnExcludeExclusion = p_.excludeExclusionAction;
        SetHint(actnExcludeExclusion, kExcludeExclusionHint);
    } else {
        actnExcludeExclusion = make("actnExcludeExclusion", kExcludeExclusionCaption, kExcludeExclusionHint, nullptr);
        // Goes in front of the close-all action; if that is null, Qt appends it at the end of the
        // menu.
        if (p_.extraMenu) p_.extraMenu->insertAction(p_.closeAllAction, actnExcludeExclusion);
    }
    connect(actnExcludeExclusion, &QAction::triggered, this, [this] {
        // The action exists before Bind, when the list is still null.
        if (s_.list) ExcludeFromExclusion(*s_.list);
    });
    actnRestore = make("actnRestore", "Restore",
                       "Restore the window|This restores the selected window (in the same size and apperance). It "
                       "will not be added to the exclusion list.",
                       nullptr);
    connect(actnRestore, &QAction::triggered, this, [this] { Guarded([this] { RestoreSelected(false); }); });
    actnExcludeAndRestore = make("actnExcludeAndRestore", "Exclude and restore",
                                 "Restore the window|This restores the selected window (in the same size and "
                                 "apperance). Also, it will be added to the exclusion list.",
                                 "Ctrl+R");
    connect(actnExcludeAndRestore, &QAction::triggered, this, [this] { Guarded([this] { RestoreSelected(true); }); });
    const char* activateHint =
        "Brings the selected explorer window to the top of windows (so you see which window it is)";
    if (p_.activateAction) {
        actnActivate = p_.activateAction;
        SetHint(actnActivate, activateHint);
    } else {
        actnActivate = make("actnActivate", "Bring to front", activateHint, "Ctrl+F");
    }
    connect(actnActivate, &QAction::triggered, this, [this] {
        Guarded([this] {
            // The entry is looked up at the moment of the click, so a window that has left the
            // list since gives null and nothing happens.
            if (TWindowInfo* e = SelectedOpenEntry()) ActivateWindow(*p_.platform->windows, e->Handle);
        });
    });
    if (p_.closeAllAction) {
        SetHint(p_.closeAllAction, "Close all internet explorer windows|Use this function to close all open internet "
                                   "explorer windows...");
        connect(p_.closeAllAction, &QAction::triggered, this, [this] {
            Guarded([this] {
                if (!s_.list || !s_.lists || !s_.trash) return;
                platform::System& system = *p_.platform->system;
                // The time is passed as a function and not as a value, so it is read when the
                // function is called. The trash view is refilled only if something was closed and
                // its page is showing.
                if (CloseAllWindows(*s_.list, *s_.lists, *s_.trash, MessageBoxes::Instance(),
                                    [&system] { return system.now(); }) > 0 &&
                    p_.pages->currentIndex() == kTrashPage)
                    FillTrashView();
                UpdateActions();
            });
        });
    }

    if (p_.openMenu) {
        lstvwOpen->setContextMenuPolicy(Qt::CustomContextMenu);
        // Scroll areas report this position in viewport coordinates; mapped from the view itself
        // the menu would be off by the height of the header.
        connect(lstvwOpen, &QWidget::customContextMenuRequested, this,
                [this](const QPoint& at) { p_.openMenu->popup(lstvwOpen->viewport()->mapToGlobal(at)); });
    } else {
        // With no menu supplied, the view keeps the policy from MakeReportView and this action
        // forms its context menu.
        lstvwOpen->addAction(actnActivate);
    }
    if (p_.reasonsAction) {
        connect(p_.reasonsAction, &QAction::triggered, this, [this] {
            Guarded([this] {
                TWindowInfo* e = SelectedOpenEntry();
                if (e && s_.engine && s_.settings)
                    SmartReasonsOpen(p_.main, *e, *p_.platform->windows, *s_.engine,
                                     ScoreOptionsOf(*s_.settings, boss_, *p_.platform->system));
            });
        });
    }
    actnTrashReasons = make("actnTrashReasons", "(smart) Detection reasons...",
                            "Detection reasons|Shows why the selected window was killed", nullptr);
    connect(actnTrashReasons, &QAction::triggered, this, [this] {
        Guarded([this] {
            if (const TTrashItem* item = SelectedTrashItem()) SmartReasonsTrash(p_.main, *item);
        });
    });
    // The trash view's pop-up menu, "Restore" (what a double click does) in bold.
    auto* trashMenu = new QMenu(lstvwTrash);
    trashMenu->setObjectName("pmnTrash");
    trashMenu->addAction(actnRestore);
    trashMenu->addAction(actnExcludeAndRestore);
    trashMenu->addSeparator();
    trashMenu->addAction(actnTrashReasons);
    trashMenu->setDefaultAction(actnRestore);
    lstvwTrash->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(lstvwTrash, &QWidget::customContextMenuRequested, this, [this, trashMenu](const QPoint& at) {
        // Brings the entries up to date with the current selection just before they are seen.
        UpdateActions();
        trashMenu->popup(lstvwTrash->viewport()->mapToGlobal(at));
    });
    if (p_.sort) {
        lstvwOpen->header()->setSectionsClickable(true);
        connect(lstvwOpen->header(), &QHeaderView::sectionClicked, this, [this](int column) {
            // With -1 as the initial column no first click can match it, so the first click on any
            // column sorts ascending.
            p_.sort->ColumnClick(lstvwOpen, column, -1);
            viewsPort_->Sort();
        });
        // Sorting by a column click, with the trash's own comparisons; until the first click the
        // newest kill comes first.
        lstvwTrash->header()->setSectionsClickable(true);
        connect(lstvwTrash->header(), &QHeaderView::sectionClicked, this, [this](int column) {
            // Column 3 counts as the sort column from the start. With the flag clear, a first
            // click on it therefore sets descending, while a first click on column 0 leaves the
            // flag clear.
            p_.sort->ColumnClick(lstvwTrash, column, 3);
            FillTrashView();
        });
    }
    // Gives the first state: with no list bound yet, the exclusion and close-all actions start
    // disabled.
    UpdateActions();
}

void TMainScan::WatchActionState() {
    // What the actions' state follows, instead of asking every moment: the page, the selections
    // (a refill clears them through the selection model too), the main window being enabled; the
    // list of windows after every tick and early pass. Models are not watched: a view's model
    // resets itself while the window is being destroyed.
    connect(p_.pages, &QStackedWidget::currentChanged, this, [this] { UpdateActions(); });
    for (QTreeWidget* view : {lstvwOpen, lstvwTrash})
        connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateActions(); });
    // Qt sends EnabledChange as an event to the window itself, so it is caught by a filter and not
    // by a signal.
    p_.main->installEventFilter(this);
}

bool TMainScan::eventFilter(QObject* watched, QEvent* event) {
    if (watched == p_.main && event->type() == QEvent::EnabledChange) UpdateActions();
    // The event is only observed; the base class returns false, which lets it go on to the window.
    return QObject::eventFilter(watched, event);
}

// Works everything out anew from the page, the selections and the window list. It keeps nothing
// between calls and allows for a missing list or cycle, so it can be called before Bind.
void TMainScan::UpdateActions() {
    const int page = p_.pages->currentIndex();
    // The page counts as well as the selection: a row left selected on the trash page enables
    // nothing while another page is showing.
    const bool trashRow = page == kTrashPage && !lstvwTrash->selectedItems().isEmpty();
    actnRestore->setEnabled(trashRow);
    actnExcludeAndRestore->setEnabled(trashRow);
    actnTrashReasons->setEnabled(trashRow);
    actnActivate->setEnabled(page == kOpenPage && !lstvwOpen->selectedItems().isEmpty());
    const bool any = s_.list && ExcludeFromExclusionEnabled(*s_.list);
    actnExcludeExclusion->setEnabled(any);
    // Close-all needs more than the exclusion action: it is also off while the main window is
    // disabled.
    if (p_.closeAllAction) p_.closeAllAction->setEnabled(any && p_.main->isEnabled());
    if (cycle_) cycle_->EnabledUpdate();
}

// Takes the shared objects all or none. With one missing, s_ and cycle_ stay as they were, so a
// method that finds cycle_ set can use the pointers in s_ without testing each. The shared objects
// are not owned here and have to outlive their use.
void TMainScan::Bind(Shared shared) {
    if (!shared.settings || !shared.trash || !shared.list || !shared.engine || !shared.lists || !shared.awayQueue)
        return;
    s_ = shared;
    platform::Platform& pf = *p_.platform;
    // Made before the cycle, which is handed this forwarder and not the prompt.
    safeSmartForward_ = std::make_unique<SafeSmartForward>(safeSmart_);
    TScanBindings b{*s_.settings, *s_.trash, *s_.list, *s_.engine,  *s_.lists, *s_.awayQueue,
                    away_,        boss_,     clock_,   *pf.windows, *pf.system};
    // Automatic update checks go on once the user is back.
    b.UserReturned = [] { UpdateNoticeQueued = false; };
    TScanUi ui{*timerPort_,       *trayPort_, *mainPort_, *viewsPort_, *noticesPort_, MessageBoxes::Instance(),
               *safeSmartForward_};
    cycle_ = std::make_unique<TScanCycle>(b, ui);
    // The trash gets a plain pointer; the port stays owned by this object.
    s_.trash->SetNotices(noticesPort_.get());
    WatchWindowChanges();
    // The list is there now, so actions that were off for want of it can become available.
    UpdateActions();
}

void TMainScan::WatchWindowChanges() {
    const int fd = p_.platform->windows->changeDescriptor();
    // A negative descriptor means there is nothing to listen on; the early pass is then not
    // connected and the regular ticks do the scanning.
    if (fd < 0) return;
    // One pass for each start; CheckWindowChanges starts the timer again when more changes arrive.
    earlyTimer_.setSingleShot(true);
    earlyTimer_.setInterval(kEarlyScanDelayMs);
    connect(&earlyTimer_, &QTimer::timeout, this, [this] { Guarded([this] { EarlyScan(); }); });
    auto* notifier = new QSocketNotifier(qintptr(fd), QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, [this] { CheckWindowChanges(); });
}

void TMainScan::CheckWindowChanges() {
    // The changes are taken first, even while the timer runs; with the tests swapped they would be
    // left waiting. A running timer is not restarted, so changes at 0, 1 and 2 ms share the pass
    // due at 3 ms and a long burst cannot put it off.
    if (p_.platform->windows->takeChanges() && !earlyTimer_.isActive()) earlyTimer_.start();
}

void TMainScan::EarlyScan() {
    // The state file and the actions are brought up to date only if the pass reports true.
    if (cycle_ && cycle_->EarlyPass()) {
        WriteTestState();
        UpdateActions();
    }
    // Reports that came in with the replies of this pass wait in the backend's queue, where
    // the descriptor does not show them.
    CheckWindowChanges();
}

void TMainScan::Tick() {
    if (!cycle_) return;
    // Its destructor runs on each way out of Tick, also when the cycle throws, so the state file
    // and the actions follow a tick that was cut short too.
    struct After {
        TMainScan& s;
        ~After() {
            s.WriteTestState();
            s.UpdateActions();
        }
    } after{*this};
    cycle_->Tick();
    // Changes may have been queued during the tick, as with the early pass.
    CheckWindowChanges();
}

void TMainScan::EnabledExecute() {
    if (!cycle_) return;
    cycle_->EnabledExecute();
    // The check mark is set from the cycle's own state after the call and not from the click, so
    // the two agree even if the switch did not take place.
    p_.enabledAction->setChecked(cycle_->Enabled());
}

void TMainScan::ClearOpenView() {
    // Goes through the port, so that its row pointers are dropped together with the items.
    viewsPort_->clearOpenRows();
}

// Builds the rows from a list of indexes, which is sorted in place of the trash itself. The trash
// keeps its order, and each row remembers the index it came from.
void TMainScan::FillTrashView() {
    if (!s_.trash) return;
    QTreeWidget& v = *lstvwTrash;
    v.setUpdatesEnabled(false);
    const QSignalBlocker block(&v);
    v.clear();
    std::vector<int> order;
    // From the end of the list to its start: three items give 2, 1, 0.
    for (int i = s_.trash->Count() - 1; i >= 0; --i) order.push_back(i);
    // The initial value -1 asks whether a column of this view was ever clicked; if not, the order
    // above stands.
    if (p_.sort && p_.sort->Column(&v, -1) >= 0) {
        const int column = p_.sort->Column(&v, 3);
        // Items that compare as 0 are before each other in neither direction, so the stable sort
        // leaves them newest first. Two kills by the same engine at indexes 2 and 1 stay in that
        // order, ascending or descending.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return p_.sort->Before(CompareTrashItems(s_.trash->Items(a), s_.trash->Items(b), column));
        });
    }
    for (int i : order) {
        const TTrashItem& item = s_.trash->Items(i);
        auto* it = new QTreeWidgetItem(&v);
        it->setText(0, DisplayText(item.Caption));
        it->setText(1, DisplayText(item.URL));
        // The index in the trash, not the row number: in the order 2, 1, 0 the top row stores 2.
        it->setData(1, kTrashIndexRole, i);
        // A note that is not empty marks an item whose window was not closed, and the engine
        // column says so.
        it->setText(2, ToQ(TrashEngineName(item.Engine) + (item.Note.empty() ? "" : " (not closed)")));
        it->setText(3, ToQ(FormatDateTime("[dd-mm-yyyy][hh:nn]", item.KillTime)));
        if (!item.Note.empty()) {
            // Still open in its window: set apart from what was closed.
            QFont font = it->font(0);
            font.setItalic(true);
            for (int column = 0; column < 4; ++column) {
                it->setFont(column, font);
                it->setToolTip(column, ToQ("This window was " + item.Note));
            }
        }
    }
    v.setUpdatesEnabled(true);
}

// Collects the entries of the selected rows first and closes them in one call. Rows are walked
// from top to bottom, so the order is the one displayed and not the one they were selected in.
void TMainScan::KillSelected() {
    if (!cycle_) return;
    std::vector<TWindowInfo*> chosen;
    for (int row = 0; row < lstvwOpen->topLevelItemCount(); ++row) {
        QTreeWidgetItem* it = lstvwOpen->topLevelItem(row);
        if (!it->isSelected()) continue;
        // A window that has left the list since the row was made is passed over.
        if (TWindowInfo* e = s_.list->FindByHandle(Hwnd(it->data(0, kHandleRole).value<qulonglong>())))
            chosen.push_back(e);
    }
    if (!chosen.empty()) KillWindowsByHand(chosen, *s_.trash, s_.settings->SoundToPlay(), p_.platform->system->now());
    // The waiting tick is called off because one runs right here, so that the list follows the
    // closing at once.
    p_.timer->stop();
    Tick();
}

// Gives null when nothing is selected or the window is no longer in the list. The pointer is for
// immediate use, because a refresh frees entries.
TWindowInfo* TMainScan::SelectedOpenEntry() {
    if (!s_.list) return nullptr;
    const Hwnd h = viewsPort_->selectedOpenWindow();
    return h ? s_.list->FindByHandle(h) : nullptr;
}

const TTrashItem* TMainScan::SelectedTrashItem() {
    if (!s_.trash) return nullptr;
    const auto sel = lstvwTrash->selectedItems();
    if (sel.isEmpty()) return nullptr;
    bool ok = false;
    const int index = sel.first()->data(1, kTrashIndexRole).toInt(&ok);
    // The trash can have changed since the view was filled, so the stored index is tested first:
    // with three items only 0 to 2 pass. A row without the value fails through ok.
    if (!ok || index < 0 || index >= s_.trash->Count()) return nullptr;
    return &s_.trash->Items(index);
}

// Serves the double click and both restore actions; exclude is true only for the one that also
// adds to the exclusion list.
void TMainScan::RestoreSelected(bool exclude) {
    const TTrashItem* item = SelectedTrashItem();
    if (!item || !s_.settings) return;
    // A copy: the trash list may grow while the restore waits for the window.
    const TTrashItem copy = *item;
    // The event port keeps the program running during the wait, so ticks can happen before the
    // restore returns.
    TRestoreServices services{*p_.platform->windows, *p_.platform->system, MessageBoxes::Instance(), *eventsPort_,
                              *s_.lists};
    RestoreTrashItem(RestoreCommandLine(s_.settings->IELocation(), copy.URL), copy, exclude, services);
}

void TMainScan::ToggleBoss() {
    if (!s_.list) return;
    // Given the ports instead of the window and the icon, so that hiding the main window also
    // takes the other windows along.
    boss_.Toggle(*s_.list, *p_.platform->windows, *mainPort_, *trayPort_);
}

void TMainScan::UndoLastKill() {
    // The cycle exists only after a complete Bind, so this one test covers all the pointers used
    // below.
    if (!cycle_) return;
    TUndoServices services{
        *p_.platform->windows, *p_.platform->system, MessageBoxes::Instance(), *eventsPort_, *s_.lists, *viewsPort_};
    // The views port goes along in the services, which lets the undo reach the trash view.
    SmartKeyUndo(*s_.trash, *s_.settings, p_.platform->system->now(), services);
}

int TMainScan::KillForeground() {
    // Before Bind the answer is 0, and nothing is looked at or closed.
    if (!cycle_) return 0;
    return SmartKeyKill(*s_.list, *s_.trash, *p_.platform->windows, *s_.settings, p_.platform->system->now());
}

int TMainScan::AddForegroundUrl() {
    if (!cycle_) return 0;
    // Any question to the user goes through addPort_ and so ends in AddToListHook.
    return SmartKeyAddToBlacklist(*s_.list, *s_.lists, *p_.platform->windows, *s_.settings, *mainPort_, *addPort_);
}

// A test run names a file that gets the trash list and the open windows after every tick.
void TMainScan::WriteTestState() {
    // Bind sets the trash and the list together, so testing the trash also covers the list used
    // further down.
    if (testStateFile_.empty() || !s_.trash) return;
    // Each record is one line that starts with its kind, with fields parted by bars; 0 stands for
    // the tick count while there is no cycle.
    std::string out = "TICK|" + std::to_string(cycle_ ? cycle_->TickCounter() : 0) + "\n";
    out += "BOSS|" + std::to_string(boss_.Query()) + "|" + (p_.tray->IsVisible() ? "1" : "0") + "\n";
    out += "AWAY|" + std::string(away_.IsAway() ? "1" : "0") + "\n";
    for (int i = 0; i < s_.trash->Count(); ++i) {
        const TTrashItem& t = s_.trash->Items(i);
        // Texts that come from windows are escaped, so that a bar or a line break in a caption
        // cannot start a new field or record.
        out += "TRASH|" + TrashEngineName(t.Engine) + "|" + Escape(t.Caption) + "|" + Escape(t.URL) + "|" +
               Escape(TrashDetail(t)) + "\n";
    }
    for (int i = 0; i < s_.list->Count(); ++i) {
        const TWindowInfo& w = s_.list->Items(i);
        out += "OPEN|" + std::to_string(w.Handle) + "|" + Escape(w.DisplayCaption()) + "|" + Escape(w.URL) + "|" +
               std::to_string(w.Age()) + "\n";
    }
    try {
        // The text is complete before the file is touched, and each call replaces the earlier
        // state.
        WriteFileAtomic(testStateFile_, out);
    } catch (const std::exception&) {
    }
}

} // namespace pw::app
