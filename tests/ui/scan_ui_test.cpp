// The scan-and-kill cycle in the main window: the timer kills, the trash view lists, a double
// click kills by hand, a trash row comes back, boss mode hides everything, the killer switches off.

#include "support/UiFixture.h"

#include "app/mainwindow/MainScan.h"
#include "app/entry/Messages.h"
#include "app/notices/TrayIcon.h"
#include "core/BlexItems.h"
#include "core/IEList.h"
#include "core/ScanPorts.h"
#include "core/Settings.h"
#include "core/Trash.h"

#include "dialogs/FormReadme.h"

#include <QAction>
#include <QMenu>
#include <QTimer>
#include <QLineEdit>
#include <QDialog>
#include <QHeaderView>
#include <QPlainTextEdit>
#include <QTreeWidget>

#include <functional>

using namespace pw;
using pw::test::kIESuffix;
using pw::test::ShowPage;
using pw::test::StartRunning;
using pw::test::UiFixture;

namespace {

// Runs the main window inside the test process against the fixture's simulated desktop. Cases add
// browser windows there, let the scan timer, an action or a message work on them, and read the
// outcome from the desktop, the trash items and the two tree views. View finds a tree by its
// object name and Column reads one column from top to bottom, so a comparison with a list also
// checks the row order. What a scan does comes on a later timer tick, so it is awaited with the
// QTRY macros, which keep the event loop running; checks without a wait demand that the call
// itself did the work.
QTreeWidget* View(app::TfrmPopwardenMain& w, const char* name) {
    return w.findChild<QTreeWidget*>(name);
}

QStringList Column(QTreeWidget* v, int column) {
    QStringList out;
    for (int i = 0; i < v->topLevelItemCount(); ++i)
        out << v->topLevelItem(i)->text(column);
    return out;
}

} // namespace

class ScanUiTest : public QObject {
    Q_OBJECT
  private slots:
    // The actions' enabled state follows each change at once (no later update puts it right):
    // the page, the selection, a refill that drops the selection, the main window's state.
    void actionsFollowPageSelectionAndRefillsAtOnce() {
        UiFixture f;
        auto& w = StartRunning(f);
        f.desktop().addIEWindow({.caption = std::string("News") + kIESuffix, .url = "http://news/"});
        const Hwnd popup =
            f.desktop()
                .addIEWindow({.caption = std::string("You are our lucky visitor") + kIESuffix, .url = "http://a/"})
                .frame;
        // The kill supplies the trash row that the later steps select.
        QTRY_VERIFY(!f.desktop().exists(popup));
        QTreeWidget* open = View(w, "lstvwOpen");
        QTreeWidget* trash = View(w, "lstvwTrash");
        QTRY_COMPARE(open->topLevelItemCount(), 1);
        auto enabled = [&](const char* name) { return w.findChild<QAction*>(name)->isEnabled(); };

        // The steps build on each other, so their order matters: each starts from the page and
        // selection the one before left. For example "trash refilled" loses the row selected just
        // before, and restore falls from true to false.
        struct Step {
            const char* change;
            std::function<void()> apply;
            // The expected state after the step. closeAll is false only while the main window is
            // disabled, whereas restore stays true there because the trash row is still selected.
            // In the last step bringToFront is true again without a new click: the open row kept
            // its selection while the trash page was shown.
            bool bringToFront, restore, closeAll;
        } steps[] = {
            {"open page, row selected", [&] { ShowPage(w, app::TMainScan::kOpenPage);
                                               open->topLevelItem(0)->setSelected(true); }, true, false, true},
            {"open row deselected", [&] { open->clearSelection(); }, false, false, true},
            {"row selected again", [&] { open->topLevelItem(0)->setSelected(true); }, true, false, true},
            {"trash page", [&] { ShowPage(w, app::TMainScan::kTrashPage); }, false, false, true},
            {"trash row selected", [&] { trash->topLevelItem(0)->setSelected(true); }, false, true, true},
            {"trash refilled", [&] { w.Scan().FillTrashView(); }, false, false, true},
            {"trash row selected again", [&] { trash->topLevelItem(0)->setSelected(true); }, false, true, true},
            {"main window disabled", [&] { w.setEnabled(false); }, false, true, false},
            {"main window enabled", [&] { w.setEnabled(true); }, false, true, true},
            {"back on the open page", [&] { ShowPage(w, app::TMainScan::kOpenPage); }, true, false, true},
        };
        for (const Step& s : steps) {
            s.apply();
            QVERIFY2(enabled("actnBringToFront") == s.bringToFront, s.change);
            QVERIFY2(enabled("actnRestore") == s.restore, s.change);
            QVERIFY2(enabled("actnCloseAll") == s.closeAll, s.change);
        }
    }

    void timerKillsListedPopUpsAndTheTrashViewShowsThem() {
        UiFixture f;
        auto& w = StartRunning(f);
        // The control window: it matches neither the caption list nor the URL list and must
        // survive the scans that remove the other two.
        const Hwnd wanted =
            f.desktop().addIEWindow({.caption = std::string("News") + kIESuffix, .url = "http://news/"}).frame;
        const Hwnd byCaption =
            f.desktop()
                .addIEWindow({.caption = std::string("You are our lucky visitor") + kIESuffix, .url = "http://a/"})
                .frame;
        const Hwnd byUrl =
            f.desktop().addIEWindow({.caption = std::string("Deals") + kIESuffix, .url = "http://x/popunder.html"}).frame;

        // Both conditions are in one wait, since the order of the two kills does not matter.
        QTRY_VERIFY_WITH_TIMEOUT(!f.desktop().exists(byCaption) && !f.desktop().exists(byUrl), 5000);
        QVERIFY(f.desktop().exists(wanted));
        QCOMPARE(w.TrashItems()->Count(), 2);
        QTRY_COMPARE(w.Tray().ImageIndex(), tray_image::Running); // the next tick has nothing to kill
        // The view shows "News" alone: the browser's suffix that the window was created with is
        // cut from the caption.
        QTRY_COMPARE(Column(View(w, "lstvwOpen"), 0), QStringList{"News"});

        ShowPage(w, app::TMainScan::kTrashPage);
        QTreeWidget* trash = View(w, "lstvwTrash");
        QCOMPARE(trash->topLevelItemCount(), 2);
        const QStringList engines = Column(trash, 2);
        // Compared as sets, because the order of the two trash rows is not part of what is
        // checked. Each row names the list that caught it, one by caption and one by URL.
        QCOMPARE(QSet<QString>(engines.begin(), engines.end()), (QSet<QString>{"Blacklist caption", "Blacklist url"}));
        QVERIFY(Column(trash, 0).contains("You are our lucky visitor"));
        QVERIFY(Column(trash, 1).contains("http://x/popunder.html"));
        QVERIFY(trash->topLevelItem(0)->text(3).startsWith("["));
    }

    void trashRowsSortByColumnAndShowTheirStoredReasons() {
        UiFixture f;
        auto& w = StartRunning(f);
        f.desktop().addIEWindow({.caption = std::string("Deals") + kIESuffix, .url = "http://b/popunder.html"});
        f.desktop().addIEWindow({.caption = std::string("You are our lucky visitor") + kIESuffix, .url = "http://a/"});
        // Both rows must be there before the clicks; a sort of a single row would show nothing.
        QTRY_COMPARE_WITH_TIMEOUT(w.TrashItems()->Count(), 2, 5000);

        ShowPage(w, app::TMainScan::kTrashPage);
        QTreeWidget* trash = View(w, "lstvwTrash");
        QHeaderView* header = trash->header();
        // Emitting the header's signal runs the connected sort handler without needing a mouse
        // position.
        emit header->sectionClicked(0); // by caption
        QCOMPARE(Column(trash, 0), (QStringList{"Deals", "You are our lucky visitor"}));
        emit header->sectionClicked(0); // the same column again: descending
        QCOMPARE(Column(trash, 0), (QStringList{"You are our lucky visitor", "Deals"}));
        emit header->sectionClicked(1); // another column: ascending by URL
        QCOMPARE(Column(trash, 1), (QStringList{"http://a/", "http://b/popunder.html"}));

        // Row 1 is the Deals window after the sort by URL, so the dialog must show its address;
        // reasons taken by kill order instead of by row could belong to the other window.
        trash->setCurrentItem(trash->topLevelItem(1));
        QString shown;
        // Registered before the action is triggered, because the modal dialog holds trigger()
        // until it is closed. The callback copies the text out and rejects the dialog, which lets
        // the test go on.
        pw::test::OnNextModal<app::TfrmReadme>([&](app::TfrmReadme* d) {
            shown = d->windowTitle() + "\n" + d->findChild<QPlainTextEdit*>()->toPlainText();
            d->reject();
        });
        auto* reasons = w.findChild<QAction*>("actnTrashReasons");
        // Triggering a disabled action does nothing, so the test waits until the selection has
        // enabled it.
        QTRY_VERIFY(reasons->isEnabled());
        reasons->trigger();
        QVERIFY2(shown.startsWith("Popwarden [Detection reasons]\n"), qPrintable(shown));
        QVERIFY2(shown.contains("http://b/popunder.html"), qPrintable(shown)); // the stored detail, as killed
    }

    void doubleClickKillsTheSelectedWindowsByHand() {
        UiFixture f;
        auto& w = StartRunning(f);
        const Hwnd a = f.desktop().addIEWindow({.caption = std::string("One") + kIESuffix, .url = "http://one/"}).frame;
        const Hwnd b = f.desktop().addIEWindow({.caption = std::string("Two") + kIESuffix, .url = "http://two/"}).frame;
        QTreeWidget* open = View(w, "lstvwOpen");
        QTRY_COMPARE(open->topLevelItemCount(), 2);

        // Rows are found again by handle: the list refreshes between selection and click.
        QTreeWidgetItem* row = open->findItems("Two", Qt::MatchExactly).value(0);
        QVERIFY(row);
        row->setSelected(true);
        // Long enough for the list to refresh. The item pointer from before may be stale by then
        // and is looked up again, but the selection is not renewed.
        QTest::qWait(1100);
        row = open->findItems("Two", Qt::MatchExactly).value(0);
        emit open->itemDoubleClicked(row, 0);

        QTRY_VERIFY(!f.desktop().exists(b));
        QVERIFY(f.desktop().exists(a));
        QCOMPARE(w.TrashItems()->Count(), 1);
        // A kill by hand is stored with the engine "Manual", which sets it apart from the
        // blacklist kills of the timer.
        QCOMPARE(TrashEngineName(w.TrashItems()->Items(0).Engine), std::string("Manual"));
        QTRY_COMPARE(Column(open, 0), QStringList{"One"});
    }

    void restoreReopensTheKilledWindowWhereItWas() {
        UiFixture f;
        auto& w = StartRunning(f);
        // Restoring starts a browser process, so the program needs a location to start; the
        // simulated desktop only records it.
        w.Settings()->SetIELocation("C:\\Program Files\\Internet Explorer\\iexplore.exe");
        Hwnd reopened = 0;
        // Plays the part of the started browser: it opens a window that belongs to the new
        // process, but hidden and at another place and size. Restore therefore has to find that
        // window, move it and show it for the checks below to hold.
        f.desktop().onStartProcess([&](platform::sim::SimDesktop& d, const platform::sim::SimProcess& p) {
            reopened = d.addIEWindow({.caption = std::string("Free Casino Bonus") + kIESuffix,
                                      .url = "http://casino/",
                                      .rect = {0, 0, 640, 480},
                                      .visible = false,
                                      .process = p.Pid})
                           .frame;
            return true;
        });
        // The caption is one the blacklist catches; the rectangle is the one that must come back
        // after the restore.
        const Hwnd popup = f.desktop()
                               .addIEWindow({.caption = std::string("Free Casino Bonus") + kIESuffix,
                                             .url = "http://casino/",
                                             .rect = {30, 40, 330, 240}})
                               .frame;
        QTRY_VERIFY(!f.desktop().exists(popup));

        ShowPage(w, app::TMainScan::kTrashPage);
        QTreeWidget* trash = View(w, "lstvwTrash");
        QTRY_COMPARE(trash->topLevelItemCount(), 1);
        QVERIFY(!w.findChild<QAction*>("actnRestore")->isEnabled() || trash->selectedItems().isEmpty());
        trash->topLevelItem(0)->setSelected(true);
        QTRY_VERIFY(w.findChild<QAction*>("actnRestore")->isEnabled());
        emit trash->itemDoubleClicked(trash->topLevelItem(0), 0);

        // Checked without a wait: the process start, and with it the callback, must happen inside
        // the double-click handler.
        QVERIFY(reopened != 0);
        const auto procs = f.desktop().processes();
        // Exactly one process was started, and its command line carries the address of the killed
        // window.
        QCOMPARE(procs.size(), std::size_t(1));
        QVERIFY(procs[0].CommandLine.find("http://casino/") != std::string::npos);
        QVERIFY(f.desktop().isVisible(reopened));
        // The reopened window was created at 0, 0, 640, 480, so this rectangle can only come from
        // the stored trash item.
        QCOMPARE(f.desktop().window(reopened)->Rect, (TRect{30, 40, 330, 240}));
        // Marked as restored: the blacklist leaves it alone.
        QTest::qWait(2200);
        QVERIFY(f.desktop().exists(reopened));
        // Still one item: restoring does not remove the row, and no second kill has added another.
        QCOMPARE(w.TrashItems()->Count(), 1);
    }

    void bossToggleHidesAndShowsBrowsersWindowAndTray() {
        UiFixture f;
        auto& w = StartRunning(f);
        const Hwnd a = f.desktop().addIEWindow({.caption = std::string("News") + kIESuffix, .url = "http://news/"}).frame;
        QTRY_COMPARE(View(w, "lstvwOpen")->topLevelItemCount(), 1);

        // The toggle returns 0 in itself; whether boss mode is on is told by BossQuery, which
        // gives 1 while hidden and 0 afterwards.
        QCOMPARE(w.HandleMessage(app::wm::ToggleBoss, 0, 0), std::intptr_t(0));
        QVERIFY(!f.desktop().isVisible(a));
        QVERIFY(!w.isVisible());
        QVERIFY(!w.Tray().IsVisible());
        QCOMPARE(w.HandleMessage(app::wm::BossQuery, 0, 0), std::intptr_t(1));

        w.HandleMessage(app::wm::ToggleBoss, 0, 0);
        QVERIFY(f.desktop().isVisible(a));
        QVERIFY(w.isVisible());
        QVERIFY(w.Tray().IsVisible());
        QCOMPARE(w.HandleMessage(app::wm::BossQuery, 0, 0), std::intptr_t(0));
    }

    // Boss mode hides every window of the program, not the main one alone: a window beside it
    // goes and comes back, and a question open above it goes (where the window system cannot
    // take it off the screen, minimised) and comes back still open with what was typed in it.
    void bossModeHidesTheProgramsOtherWindowsAndKeepsAnOpenQuestion() {
        UiFixture f;
        auto& w = StartRunning(f);
        // Has no parent, so it is a window of its own that does not simply vanish along with the
        // main window.
        QWidget beside(nullptr, Qt::Window);
        beside.setWindowTitle("Beside");
        beside.show();
        QDialog question(&w);
        auto* typed = new QLineEdit(&question);
        bool hidden = false, back = false;
        // The timer fires inside the loop of exec() below, once the question is open; that is the
        // only way to act while exec() blocks the test.
        QTimer::singleShot(0, &question, [&] {
            typed->setText("half a sentence");
            w.HandleMessage(app::wm::ToggleBoss, 0, 0);
            // The question is minimised and not hidden, since hiding a QDialog ends its exec() and
            // would lose the open question.
            hidden = !w.isVisible() && !beside.isVisible() && question.isMinimized();
            w.HandleMessage(app::wm::ToggleBoss, 0, 0);
            back = w.isVisible() && beside.isVisible() && question.isVisible() && !question.isMinimized();
            question.accept();
        });
        // Accepted can only come from the accept() in the callback; a question closed by boss mode
        // would have returned Rejected.
        QCOMPARE(question.exec(), int(QDialog::Accepted));
        QVERIFY(hidden);
        QVERIFY(back);
        QCOMPARE(typed->text(), QString("half a sentence"));
    }

    // "Close all windows" from the main window asks first; the answer Yes closes what is not
    // on an exclusion list and the trash page lists it at once.
    void closeAllAsksAndFillsTheTrash() {
        UiFixture f;
        auto& w = StartRunning(f);
        const Hwnd mail =
            f.desktop().addIEWindow({.caption = std::string("Webmail") + kIESuffix, .url = "http://mail/"}).frame;
        const Hwnd news =
            f.desktop().addIEWindow({.caption = std::string("News") + kIESuffix, .url = "http://news/"}).frame;
        // Puts Webmail on the exclusion list before the action runs, so of the two open windows
        // only one counts for closing.
        w.Lists().CaptionExclusionlist->Add("Webmail", 0, 38000, true, false);
        QTRY_COMPARE(View(w, "lstvwOpen")->topLevelItemCount(), 2);
        ShowPage(w, app::TMainScan::kTrashPage);
        // Boxes shown earlier are dropped so that the count below is exact, and the answer is set
        // before the trigger because the box asks for it during that call.
        app::MessageBoxes::clearShown();
        app::MessageBoxes::setNextAnswer(MsgResult::Yes);
        w.findChild<QAction*>("actnCloseAll")->trigger();
        QCOMPARE(f.boxes().size(), std::size_t(1));
        // rfind with position 0 tests for a prefix. The number is 1 although two windows are open,
        // so the excluded one is left out before the question is asked.
        QVERIFY2(f.boxes()[0].rfind("Confirmation|Close 1 browser window?", 0) == 0, f.boxes()[0].c_str());
        QVERIFY(!f.desktop().exists(news));
        QVERIFY(f.desktop().exists(mail));
        // The trash page was already in front when the action ran, so the new row must come from
        // the action itself and not from a change of page.
        QCOMPARE(Column(View(w, "lstvwTrash"), 0), QStringList{"News"});
        QCOMPARE(Column(View(w, "lstvwTrash"), 2), QStringList{"Manual"});
    }

    // "Tha boss key" follows "Use boss key": off, it says so and cannot be chosen, in the Extra
    // menu, the tray menu and the tool bar; the tray menu offers to minimize only a window on
    // screen and to restore only one that is not.
    void ownMenuActionsFollowTheirState() {
        UiFixture f;
        auto& w = StartRunning(f);
        QAction* boss = w.findChild<QAction*>("actnBossKey");
        QAction* minimize = w.findChild<QAction*>("actnMinimizeToTray");
        QAction* restore = w.findChild<QAction*>("actnRestorePopwarden");
        QMenu* extra = w.findChild<QMenu*>("mntmExtra");
        QCOMPARE(boss->text(), QString("Tha boss key"));
        QVERIFY(boss->isEnabled());

        w.Settings()->SetUseBossKey(false);
        // The menu brings its actions up to date when it is about to open; the signal does this
        // without opening it on screen.
        emit extra->aboutToShow();
        QCOMPARE(boss->text(), QString("Tha boss key (NOT ENABLED!)"));
        QVERIFY(!boss->isEnabled());
        boss->trigger(); // as a shortcut or a stale menu might
        // Boss mode stayed off, so a disabled action was not carried out.
        QCOMPARE(w.HandleMessage(app::wm::BossQuery, 0, 0), std::intptr_t(0));
        QVERIFY(w.isVisible());

        w.Settings()->SetUseBossKey(true);
        // This time the tray menu's signal is used, which shows that either menu refreshes the
        // shared boss key action.
        emit w.Tray().MenuAboutToShow();
        QVERIFY(boss->isEnabled());
        QVERIFY(minimize->isEnabled());
        QVERIFY(!restore->isEnabled());
        // Hiding alone is not checked; the tray menu is asked again, as its minimize and restore
        // entries are set when it opens.
        w.HideToTray(true);
        emit w.Tray().MenuAboutToShow();
        QVERIFY(!minimize->isEnabled());
        QVERIFY(restore->isEnabled());
    }

    // The trash view's pop-up menu shows its double-click command in bold; the open-windows view
    // sorts by a column click, and the scan keeps updating the right rows.
    void trashMenuDefaultAndOpenWindowsSort() {
        UiFixture f;
        auto& w = StartRunning(f);
        auto* menu = View(w, "lstvwTrash")->findChild<QMenu*>("pmnTrash");
        QVERIFY(menu);
        // Qt draws a menu's default action in bold, and it is the very action object that the main
        // window uses.
        QCOMPARE(menu->defaultAction(), w.findChild<QAction*>("actnRestore"));

        // The handles are kept because the address is changed later through the window's edit
        // field.
        const auto b = f.desktop().addIEWindow({.caption = std::string("Bravo") + kIESuffix, .url = "http://b/"});
        f.desktop().addIEWindow({.caption = std::string("Alpha") + kIESuffix, .url = "http://a/"});
        f.desktop().addIEWindow({.caption = std::string("Charlie") + kIESuffix, .url = "http://c/"});
        QTreeWidget* open = View(w, "lstvwOpen");
        QTRY_COMPARE(open->topLevelItemCount(), 3);
        emit open->header()->sectionClicked(0);
        QCOMPARE(Column(open, 0), (QStringList{"Alpha", "Bravo", "Charlie"}));
        emit open->header()->sectionClicked(0);
        QCOMPARE(Column(open, 0), (QStringList{"Charlie", "Bravo", "Alpha"}));
        // A new address reaches Bravo's row, wherever the sort put it.
        f.desktop().setText(b.edit, "http://b/moved");
        // Bravo was added first but now sits in the middle row. An update that went by the order
        // of arrival would have written the new address into Charlie's row.
        QTRY_COMPARE(Column(open, 1), (QStringList{"http://c/", "http://b/moved", "http://a/"}));
        QCOMPARE(Column(open, 0), (QStringList{"Charlie", "Bravo", "Alpha"}));
    }

    void smartKeysKillTheWindowInFrontAndTakeTheKillBack() {
        UiFixture f;
        auto& w = StartRunning(f);
        w.Settings()->SetIELocation("C:\\Program Files\\Internet Explorer\\iexplore.exe");
        Hwnd reopened = 0;
        // As in the restore case, the callback supplies the browser window for the started
        // process, hidden until the program shows it.
        f.desktop().onStartProcess([&](platform::sim::SimDesktop& d, const platform::sim::SimProcess& p) {
            reopened = d.addIEWindow({.caption = std::string("Weather") + kIESuffix,
                                      .url = "http://weather/",
                                      .visible = false,
                                      .process = p.Pid})
                           .frame;
            return true;
        });
        const Hwnd front =
            f.desktop().addIEWindow({.caption = std::string("Weather") + kIESuffix, .url = "http://weather/"}).frame;
        QTRY_COMPARE(View(w, "lstvwOpen")->topLevelItemCount(), 1);

        // With no window in front there is nothing to kill, and the message returns 0; with the
        // browser in front it returns 1.
        f.desktop().setForeground(0);
        QCOMPARE(w.HandleMessage(app::wm::KillForeground, 0, 0), std::intptr_t(0));
        f.desktop().setForeground(front);
        QCOMPARE(w.HandleMessage(app::wm::KillForeground, 0, 0), std::intptr_t(1));
        QTRY_VERIFY(!f.desktop().exists(front));
        QCOMPARE(TrashEngineName(w.TrashItems()->Items(0).Engine), std::string("Manual"));

        // For this message 0 goes with a successful undo, unlike the kill message above, where 0
        // means nothing was killed.
        QCOMPARE(w.HandleMessage(app::wm::UndoLastKill, 0, 0), std::intptr_t(0));
        QVERIFY(reopened != 0);
        QVERIFY(f.desktop().isVisible(reopened));
        QTreeWidget* trash = View(w, "lstvwTrash");
        QCOMPARE(trash->topLevelItemCount(), 1);
        // The restored item stays in the trash and its row is selected, though the test never
        // touched the view.
        QVERIFY(trash->topLevelItem(0)->isSelected());
        // Gives the scan timer time to run, so a window that was killed again would be noticed.
        QTest::qWait(1500);
        QVERIFY(f.desktop().exists(reopened));
    }

    void killerOffStopsKillingAndShowsImage18() {
        UiFixture f;
        auto& w = StartRunning(f);
        auto* enabled = w.findChild<QAction*>("actnPWEnabled");
        // The action is checked at the start, so this first trigger switches the killer off and
        // the second one below switches it on again.
        enabled->trigger();
        QVERIFY(!enabled->isChecked());
        QCOMPARE(w.Tray().Hint(), std::string("Hbw Popwarden!\r[disabled]"));
        const Hwnd popup =
            f.desktop()
                .addIEWindow({.caption = std::string("Claim your prize now") + kIESuffix, .url = "http://p/"})
                .frame;
        // The image changes with the scan, not with the click, and is therefore awaited; the hint
        // above is right at once.
        QTRY_COMPARE(w.Tray().ImageIndex(), tray_image::KillerOff);
        QTest::qWait(1500);
        // The same window is killed further down once the killer is on, so it survives here only
        // because the killer is off.
        QVERIFY(f.desktop().exists(popup));

        enabled->trigger();
        QVERIFY(enabled->isChecked());
        QCOMPARE(w.Tray().Hint(), std::string("Hbw Popwarden!\r[up and running]"));
        // No new window is opened after switching on: the scan must also catch one that was
        // already there.
        QTRY_VERIFY(!f.desktop().exists(popup));
        // Read straight after the kill, because a later tick with nothing to kill sets the image
        // back to Running.
        QCOMPARE(w.Tray().ImageIndex(), tray_image::BlacklistKill);
    }
};

PW_UI_TEST_MAIN(ScanUiTest)
#include "scan_ui_test.moc"
