// Closing: the close button that hides, the close notice, the real exit, the session's end,
// and the numbered messages of other processes.

#include "support/UiFixture.h"

#include "app/mainwindow/FormClose.h"
#include "app/entry/Messages.h"
#include "app/notices/TrayIcon.h"
#include "core/Settings.h"
#include "platform/ProfileFile.h"
#include "system/Win32Calls.h"

#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QSystemTrayIcon>

using namespace pw;
using pw::test::OnNextModal;
using pw::test::UiFixture;

namespace {

// Ticks "Do not show this message again" (or not) and presses OK on the close notice; counts it.
void AnswerCloseNotice(int& shown, bool tick) {
    // Runs when the next notice opens, not here, so the counter is held by reference and must
    // outlive that moment, while the tick is copied.
    OnNextModal<app::TfrmClose>([&shown, tick](app::TfrmClose* d) {
        ++shown;
        QCOMPARE(d->windowTitle(), QString("Popwarden"));
        d->findChild<QCheckBox*>("chckbxDontShow")->setChecked(tick);
        d->findChild<QPushButton*>("btnOK")->click();
    });
}

} // namespace

// Each test builds its own UiFixture, but the tray's availability is a static override shared by
// all of them, so init() and cleanup() set and remove it around every test.
class CloseTest : public QObject {
    Q_OBJECT
  private slots:
    // A desktop with a notification area, unless a test says otherwise.
    void init() { app::TTrayIcon::SetAvailableForTests(true); }
    // Qt Test calls this after a failed test too, so the override never leaks into the next one.
    void cleanup() { app::TTrayIcon::SetAvailableForTests(std::nullopt); }

    void withoutATrayClosingAndHidingMinimize() {
        // Replaces the value from init(), and does so before the window is built, so that the
        // window starts without a tray.
        app::TTrayIcon::SetAvailableForTests(false);
        UiFixture f;
        auto& w = f.start();
        // Asks for minimizing to the tray, which must not hide the window here: without an icon
        // there would be nothing to bring it back with.
        w.Settings()->SetSystemMenuMinimize(1);
        w.show();
        QTRY_VERIFY(w.FirstActivationDone());

        QString noticeText;
        OnNextModal<app::TfrmClose>([&noticeText](app::TfrmClose* d) {
            noticeText = d->findChild<QLabel*>("lblText")->text();
            d->findChild<QPushButton*>("btnOK")->click();
        });
        // close() returns false because the window refuses the close event. It minimizes instead,
        // and since Qt counts a minimized window as visible, both checks below hold together.
        // ExitMode 0 means that no exit was asked for.
        QVERIFY(!w.close());
        QVERIFY(!noticeText.isEmpty());
        QVERIFY2(!noticeText.contains("tray"), qPrintable(noticeText));
        QVERIFY(w.isVisible());
        QTRY_VERIFY(w.isMinimized());
        QCOMPARE(w.ExitMode(), 0);

        // The tray menu's "Minimize to tray" and the minimize setting do the same.
        w.RestoreFromTray();
        QVERIFY(!w.isMinimized());
        w.findChild<QAction*>("actnMinimizeToTray")->trigger();
        QTRY_VERIFY(w.isMinimized());
        QVERIFY(w.isVisible());
        w.RestoreFromTray();
        w.showMinimized();
        // A hide may come only after the state change has been handled. Waiting gives it time to
        // happen, so the check does not pass too early.
        QTest::qWait(50);
        QVERIFY(w.isVisible());
    }

    void closeButtonHidesAndTheNoticeStaysAwayOnceTicked() {
        UiFixture f;
        auto& w = f.start();
        w.show();
        QTRY_VERIFY(w.FirstActivationDone());

        int shown = 0;
        AnswerCloseNotice(shown, false);
        // The close button hides the window here, so close() again reports false and the program
        // goes on.
        QVERIFY(!w.close());
        QCOMPARE(shown, 1);
        QVERIFY(!w.isVisible());
        QCOMPARE(w.ExitMode(), 0);
        QVERIFY(w.findChild<QTimer*>("tmrMain")->isActive()); // still killing

        w.RestoreFromTray();
        QVERIFY(w.isVisible());
        AnswerCloseNotice(shown, true);
        QVERIFY(!w.close());
        QCOMPARE(shown, 2);
        // Read from the file while the window is still alive, which shows that the tick is saved
        // at once.
        platform::ProfileFile ini(w.SettingsFile());
        QCOMPARE(ini.readString("General", "Show closing message", ""), std::string("0"));

        w.RestoreFromTray();
        // No handler is armed this time, and the short wait gives a late notice the chance to
        // appear before the count is compared.
        QVERIFY(!w.close());
        QTest::qWait(50);
        QCOMPARE(shown, 2); // not again
        QVERIFY(!w.isVisible());
    }

    void closeButtonEndsWhenTheSettingsSaySo() {
        UiFixture f;
        auto& w = f.start();
        w.Settings()->SetSystemMenuClose(1);
        w.show();
        QTRY_VERIFY(w.FirstActivationDone());
        // With this setting the close event is accepted, so close() returns true. ExitMode stays
        // 0, unlike after the exit action or the Exit message, so it alone does not tell that the
        // program is ending.
        QVERIFY(w.close());
        QVERIFY(!w.findChild<QAction*>("actnPWEnabled")->isEnabled());
        QCOMPARE(w.ExitMode(), 0);
    }

    void exitActionAndExitMessageEndTheProgramWithTheSaves() {
        for (bool byMessage : {false, true}) {
            UiFixture f;
            auto& w = f.start();
            w.show();
            QTRY_VERIFY(w.FirstActivationDone());
            int shown = 0;
            // Armed although no notice is expected: one that did open would be counted and closed,
            // and the check below would report it.
            AnswerCloseNotice(shown, false);
            if (byMessage)
                QCOMPARE(w.HandleMessage(app::wm::Exit, 0, 0), std::intptr_t(0));
            else
                w.findChild<QAction*>("actnExit")->trigger();
            QCOMPARE(w.ExitMode(), 1);
            QVERIFY(!w.isVisible());
            QCOMPARE(shown, 0); // a real exit has no close notice
            // Copied first, because the next line destroys the window that knows the path. The
            // launch count is read only after that, so it covers the saves up to the window's end.
            const std::string file = w.SettingsFile();
            f.window.reset();
            QCOMPARE(platform::ProfileFile(file).readString("General", "Launches", ""), std::string("1"));
        }
    }

    void sessionEndOffersTheStartupEntryOnce() {
        struct Case {
            MsgResult answer;
            bool allowed;
            bool entryWritten;
            bool onceClosed;
        };
        // Yes and No both let the session end and mark the question as asked; they differ only in
        // the start-up entry. Cancel keeps the session going and changes nothing, so the question
        // stays open.
        const Case cases[] = {{MsgResult::Yes, true, true, true},
                              {MsgResult::No, true, false, true},
                              {MsgResult::Cancel, false, false, false}};
        for (const auto& c : cases) {
            UiFixture f;
            auto& w = f.start();
            // The boxes shown so far are cleared so that the count below covers only the question
            // asked by QueryEndSession().
            app::MessageBoxes::clearShown();
            app::MessageBoxes::setNextAnswer(c.answer);
            QCOMPARE(w.QueryEndSession(), c.allowed);
            QCOMPARE(w.ExitMode(), c.allowed ? 1 : 0);
            QCOMPARE(w.Settings()->OnceClosed(), c.onceClosed);
            auto boxes = UiFixture::boxes();
            QCOMPARE(boxes.size(), std::size_t(1));
            // rfind with position 0 matches only at the start, so this compares the opening words
            // and leaves the rest of the text free.
            QVERIFY(boxes[0].rfind("(One time) Confirmation|Since you are still running Popwarden", 0) == 0);
            auto entry = f.platform->registry->readValue(platform::RootKey::CurrentUser, kRunKey, kRunValueName);
            QCOMPARE(entry.has_value(), c.entryWritten);
            if (c.entryWritten)
                QCOMPARE(std::get<std::string>(*entry), "\"" + f.programFolder() + "popwarden\" -nosplash -minimize");
            // The settings reached the file before the session ends.
            QCOMPARE(platform::ProfileFile(w.SettingsFile()).readString("General", "Once closed", ""),
                     std::string(c.onceClosed ? "1" : "0"));

            // Asked again only after a Cancel.
            app::MessageBoxes::clearShown();
            // After Yes or No the second request shows no box; after Cancel it shows one again.
            w.QueryEndSession();
            QCOMPARE(UiFixture::boxes().size(), std::size_t(c.onceClosed ? 0 : 1));
        }
    }

    void messagesOfOtherProcesses() {
        UiFixture f;
        auto& w = f.start();
        auto& bus = *f.platform->bus;
        // The result is an optional, so an answer of 0, as from the boss query, stays distinct
        // from no value at all.
        QCOMPARE(bus.sendMessage(app::kMainWindowClass, app::wm::Presence), std::optional<std::intptr_t>(54321));
        QCOMPARE(bus.sendMessage(app::kMainWindowClass, app::wm::BossQuery), std::optional<std::intptr_t>(0));
        QCOMPARE(bus.sendMessage(app::kMainWindowClass, app::wm::SmartKeysQuery), std::optional<std::intptr_t>(1));

        // Restore brings a hidden window back.
        QVERIFY(!w.isVisible());
        // start() leaves the window hidden. Showing it here also prepares the boss test below,
        // which expects the second toggle to bring a visible window back.
        bus.sendMessage(app::kMainWindowClass, app::wm::Restore);
        QVERIFY(w.isVisible());

        // Boss mode hides the window and the tray icon until it is toggled again.
        bus.sendMessage(app::kMainWindowClass, app::wm::ToggleBoss);
        QCOMPARE(bus.sendMessage(app::kMainWindowClass, app::wm::BossQuery), std::optional<std::intptr_t>(1));
        QVERIFY(!w.isVisible());
        QVERIFY(!w.Tray().IsVisible());
        bus.sendMessage(app::kMainWindowClass, app::wm::ToggleBoss);
        QVERIFY(w.isVisible());
        QVERIFY(w.Tray().IsVisible());
    }

    void layoutMessageFollowsTheClassicLayoutSetting() {
        UiFixture f;
        auto& w = f.start();
        // Classic first, then back, in the same window, so the message must be able to undo each
        // layout as well as apply it.
        for (bool classic : {true, false}) {
            w.Settings()->SetUseClassicLayout(classic);
            w.HandleMessage(app::wm::ApplyLayout, 0, 0);
            // isHidden() tells a widget's own state. isVisible() would be false for all three,
            // since the main window is not shown in this test.
            QCOMPARE(w.findChild<QWidget*>("otlkbrMain")->isHidden(), classic);
            QCOMPARE(w.findChild<QWidget*>("pnlClassic")->isHidden(), !classic);
            QCOMPARE(w.findChild<QWidget*>("pnlTop")->isHidden(), classic);
        }
    }

    void uninstallCleanUpRemovesTheEntryAndEndsThisInstance() {
        UiFixture f;
        auto& w = f.start();
        // Puts an entry in place first, so that its absence afterwards proves the removal.
        SetRunAtStartup(*f.platform->registry, true, kRunValueName, "\"/x/popwarden\" -minimize");
        app::MessageBoxes::clearShown();
        w.HandleMessage(app::wm::UninstallCleanUp, 0, 0);
        QVERIFY(!f.platform->registry->readValue(platform::RootKey::CurrentUser, kRunKey, kRunValueName));
        const auto boxes = UiFixture::boxes();
        QCOMPARE(boxes.size(), std::size_t(2));
        QVERIFY(boxes[0].rfind("Information|Popwarden is still running.", 0) == 0);
        QCOMPARE(boxes[1], std::string("Information|Uninstall actions successfully completed."));
        // The exit may follow after the message has returned, so this waits for it.
        QTRY_COMPARE(w.ExitMode(), 1);
    }

    void minimizeGoesToTheTrayWhenSet() {
        for (int setting : {0, 1}) {
            UiFixture f;
            auto& w = f.start();
            w.Settings()->SetSystemMenuMinimize(setting);
            w.show();
            QTRY_VERIFY(w.FirstActivationDone());
            w.showMinimized();
            QTest::qWait(50);
            // With setting 0 the window stays visible although minimized; with 1 it is hidden. The
            // wait above serves both: it lets the wanted hide happen and an unwanted one show up.
            QCOMPARE(w.isVisible(), setting == 0);
        }
    }

    void trayMenuAndDoubleClick() {
        UiFixture f;
        auto& w = f.start();
        auto* menu = w.findChild<QMenu*>("pmnTray");
        QStringList items;
        for (QAction* a : menu->actions())
            items << (a->isSeparator() ? QString("-") : a->text());
        // The actions are used by position below, and separators count too: 1 is the uptime, 8 is
        // "Minimize to tray" and 9 is "Restore Popwarden". A new entry in between moves these
        // numbers.
        QCOMPARE(items, (QStringList{"Windows uptime:", "[windows uptime]", "-", ".VERO (Bugs, Comments And Polls)",
                                     "Settings", "Close all windows", "Tha boss key", "-", "&Minimize to tray",
                                     "Restore Popwarden", "-", "Popwarden enabled", "Close application"}));
        f.desktop().setTickCount(90061000); // 1 day, 1 hour, 1 minute, 1 second
        // The menu fills in the uptime and enables its entries when it is about to show. Emitting
        // the signal does that without opening a popup, and it must be repeated after each change
        // of the window.
        emit menu->aboutToShow();
        QCOMPARE(menu->actions()[1]->text(), QString("1 days, 1 hours, 1 minutes and 1 seconds"));

        QVERIFY(!w.isVisible());
        emit w.Tray().Icon()->activated(QSystemTrayIcon::DoubleClick);
        QVERIFY(w.isVisible());
        // Each of the two is offered only when it would do something.
        emit menu->aboutToShow();
        QVERIFY(menu->actions()[8]->isEnabled());
        QVERIFY(!menu->actions()[9]->isEnabled());
        menu->actions()[8]->trigger(); // "&Minimize to tray"
        QVERIFY(!w.isVisible());
        emit menu->aboutToShow();
        QVERIFY(!menu->actions()[8]->isEnabled());
        QVERIFY(menu->actions()[9]->isEnabled());
        menu->actions()[9]->trigger(); // "Restore Popwarden"
        QVERIFY(w.isVisible());
    }

    void uptimeCaption() {
        struct Case {
            std::uint32_t ticks;
            const char* text;
        };
        // The u suffixes keep the sum unsigned: 30 days alone are 2592000000 ms, beyond a signed
        // 32-bit int. The largest count is 4294967 whole seconds: 49 days leave 61367, 17 hours
        // leave 167, which is 2 minutes and 47 seconds; the last 295 ms are dropped.
        const Case cases[] = {
            {0, "0 days, 0 hours, 0 minutes and 0 seconds"},
            {30u * 86400000u + 5u * 3600000u + 7u * 60000u + 9000u, "30 days, 5 hours, 7 minutes and 9 seconds"},
            // Past 2^31 ms the count must not turn negative.
            {4294967295u, "49 days, 17 hours, 2 minutes and 47 seconds"},
        };
        for (const auto& c : cases)
            QCOMPARE(app::TfrmPopwardenMain::UptimeCaption(c.ticks), std::string(c.text));
    }

    void maximisedWindowLeavesTheTaskbarFree() {
        // The window reaches 3 pixels past the screen on each side, hence -3 to 1027. Its height
        // is 768 + 6 - 30 - 5 = 739, so the bottom edge lies at 736, just above the bar's top at
        // 738.
        const TRect r = app::TfrmPopwardenMain::MaximisedRect({1024, 768}, TRect{0, 738, 1024, 768});
        QCOMPARE(r, (TRect{-3, -3, 1027, -3 + (768 + 6) - 30 - 5}));

        // A maximised window that covers the task bar is given the rule's size.
        UiFixture f;
        // A bar that does not touch the bottom of the screen, so its own height of 30 and its
        // distance from the bottom differ.
        f.desktop().setTaskbarRect(TRect{0, 500, 1024, 530});
        auto& w = f.start();
        w.show();
        QTRY_VERIFY(w.FirstActivationDone());
        w.showMaximized();
        // The distance from the bar's top to the screen's bottom counts, 768 - 500 = 268, and not
        // the bar's height. That gives 774 - 268 - 5 = 501, with the bottom edge at 498. QRect
        // takes width and height, where TRect above takes edges.
        QTRY_COMPARE(w.frameGeometry(), QRect(-3, -3, 1024 + 6, (768 + 6) - (768 - 500) - 5));
    }
};

PW_UI_TEST_MAIN(CloseTest)
#include "close_test.moc"
