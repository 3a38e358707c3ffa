/*
 * Presses the boss key and the smart keys (kill, blacklist, undo) on a fake desktop and reads the
 * outcome back from the fakes: visibility, posted close messages, trash entries, recorded calls.
 * The fixture inherits a ScanWorld, so each test starts with its own desktop, list, settings and
 * trash; the blacklist and undo tests build a further one per case, so that nothing carries over
 * between cases. The kill and blacklist keys act on the foreground window and need it in the list
 * already, so a test has to call Refresh() after adding a window.
 */
#include "core/BossAndSmartKeys.h"

#include "core/ListMatching.h"
#include "base/TextUtil.h"
#include "core/WindowInfo.h"
#include "support/ScanFakes.h"

#include <gtest/gtest.h>

using namespace pw;

namespace {

// Times are counted in days, so one second is 1/86400 of a day; 25 seconds come to about 0.00029.
constexpr double kSecond = 1.0 / 86400.0;

class BossAndSmartKeys : public ::testing::Test, protected test::ScanWorld {};

TEST_F(BossAndSmartKeys, BossKeyTwiceHidesAndShowsEveryBrowserWindowAndTheProgram) {
    const Hwnd a = AddIE("Alpha", "http://a.example.com/");
    const Hwnd b = AddIE("Beta", "http://b.example.com/");
    // The control: a window that is no browser has to stay visible through the toggle.
    const Hwnd other = desk.addWindow({.cls = "Editor", .text = "Notes"});

    // No Refresh() comes first. AddIE() puts a window on the desktop but not in the list, so the
    // toggle has to find the browser windows itself.
    boss.Toggle(list, ws, main, tray);
    EXPECT_FALSE(boss.WindowsVisible());
    // Query() runs opposite to WindowsVisible(): 1 while the windows are hidden, 0 once they are
    // back.
    EXPECT_EQ(boss.Query(), 1);
    EXPECT_FALSE(desk.isVisible(a));
    EXPECT_FALSE(desk.isVisible(b));
    EXPECT_TRUE(desk.isVisible(other));
    EXPECT_EQ(main.hiddenToTray, 1);
    EXPECT_FALSE(tray.visible);

    // Hidden windows are still listed, so the second press finds them; errors of the
    // program's own window do not stop it.
    main.trayCallsThrow = true;
    boss.Toggle(list, ws, main, tray);
    EXPECT_TRUE(boss.WindowsVisible());
    EXPECT_EQ(boss.Query(), 0);
    EXPECT_TRUE(desk.isVisible(a));
    EXPECT_TRUE(desk.isVisible(b));
    EXPECT_EQ(main.restoredFromTray, 1);
    EXPECT_TRUE(tray.visible);
}

TEST_F(BossAndSmartKeys, DuringBossModeTheSmartEngineScoresNothingButTheBlacklistsStillKill) {
    settings.SetUseSmart(true);
    settings.SetSafeSmart(false);
    // The pattern is in lower case and the window is called "Casino", so the match that closes it
    // has to ignore case.
    lists.CaptionBlacklist->Add("*casino*", 0, 0, true, false);
    cycle.EnabledExecute();
    boss.Toggle(list, ws, main, tray);

    const Hwnd popup = AddPopup("Popup");
    const Hwnd casino = AddIE("Casino", "http://a.example.com/");
    cycle.Tick();
    EXPECT_EQ(desk.messageCount(popup, msg::WM_CLOSE), 0u);
    EXPECT_EQ(desk.messageCount(casino, msg::WM_CLOSE), 1u);
    // The popup still gets a list entry during boss mode; what is left out is its score, and the
    // entry says so in its reasons.
    EXPECT_EQ(list.FindByHandle(popup)->Reasons, "Window is not visible, no calculations done");
    const Hwnd late = AddIE("Opened during boss mode", "http://b.example.com/");
    cycle.Tick();
    // The toggle hides the windows present at the key press. One that opens later stays visible,
    // even after a tick.
    EXPECT_TRUE(desk.isVisible(late));

    // The same popup is closed by the first tick after boss mode ends. That shows it was boss mode
    // that spared it, not a harmless score.
    boss.Toggle(list, ws, main, tray);
    cycle.Tick();
    EXPECT_EQ(desk.messageCount(popup, msg::WM_CLOSE), 1u);
}

TEST_F(BossAndSmartKeys, BossKeyActionFollowsUseBossKey) {
    EXPECT_EQ(BossKeyActionState(true).Caption, "Tha boss key");
    EXPECT_TRUE(BossKeyActionState(true).Enabled);
    EXPECT_EQ(BossKeyActionState(false).Caption, "Tha boss key (NOT ENABLED!)");
    EXPECT_FALSE(BossKeyActionState(false).Enabled);
}

struct ForegroundCase {
    const char* cls;
    std::string caption;
    bool found;
};

TEST_F(BossAndSmartKeys, ForegroundBrowserWindowByClassAndCaptionSuffix) {
    // Class and caption must both fit, and case does not matter in either. The browser's text has
    // to end the caption: alone it is enough, but with " - Extra" behind it the window is refused.
    const ForegroundCase cases[] = {
        {"IEFrame", "News - Microsoft Internet Explorer", true},
        {"ieframe", "A - B - microsoft internet explorer", true},
        {"IEFrame", "Microsoft Internet Explorer", true},
        {"IEFrame", "News - Microsoft Internet Explorer - Extra", false},
        {"IEFrame", "News - Mozilla", false},
        {"MozillaWindowClass", "News - Microsoft Internet Explorer", false},
        // A title of 240 characters: the browser's part lies beyond the first 255.
        {"IEFrame", std::string(240, 'T') + " - Microsoft Internet Explorer", true},
    };
    for (const ForegroundCase& c : cases) {
        SCOPED_TRACE(c.caption);
        // Windows of earlier cases stay on the desktop, so the result has to be the handle of the
        // foreground window and not just of some window that matches.
        const Hwnd w = desk.addWindow({.cls = c.cls, .text = c.caption});
        desk.setForeground(w);
        EXPECT_EQ(ForegroundBrowserWindow(ws, "Microsoft Internet Explorer"), c.found ? w : 0);
    }
    // Matching windows still exist here; without a foreground window the answer is 0 all the same.
    desk.setForeground(0);
    EXPECT_EQ(ForegroundBrowserWindow(ws, "Microsoft Internet Explorer"), 0u);
}

TEST_F(BossAndSmartKeys, CtrlShiftKKillsTheListedForegroundBrowserWindow) {
    const Hwnd h = AddIE("Ad", "http://ads.example.com/");
    desk.setForeground(h);
    // Not listed yet: the list is not refreshed for the key.
    EXPECT_EQ(SmartKeyKill(list, trash, ws, settings, 38153.5), 0);
    EXPECT_EQ(trash.Count(), 0);

    list.Refresh();
    EXPECT_EQ(SmartKeyKill(list, trash, ws, settings, 38153.5), 1);
    ASSERT_EQ(trash.Count(), 1);
    EXPECT_EQ(trash.Items(0).Engine, trash_engine::Manual);
    EXPECT_EQ(trash.Items(0).Caption, "Ad");
    EXPECT_EQ(trash.Items(0).URL, "http://ads.example.com/");
    EXPECT_EQ(trash.Items(0).Detail, "You manually killed this window by using the smart key combo 'CTRL+SHIFT+K'...");
    EXPECT_EQ(desk.messageCount(h, msg::WM_CLOSE), 1u);

    // A window whose caption suffix is not the browser check text is left alone.
    settings.SetIECheck("Other Browser");
    const Hwnd other = AddIE("Second", "http://b.example.com/");
    // Refreshed before the key press, so that a missing list entry cannot be the reason for the 0
    // below.
    list.Refresh();
    desk.setForeground(other);
    EXPECT_EQ(SmartKeyKill(list, trash, ws, settings, 38153.5), 0);
    EXPECT_EQ(desk.messageCount(other, msg::WM_CLOSE), 0u);
}

TEST_F(BossAndSmartKeys, CtrlShiftBOffersTheUrlForTheUrlBlacklist) {
    for (bool listed : {true, false}) {
        SCOPED_TRACE(listed);
        // Shadows the fixture's world: an offer recorded in the listed round would otherwise spoil
        // the count of the unlisted one.
        test::ScanWorld w;
        const Hwnd h = w.AddIE("Ad", "http://ads.example.com/x");
        if (listed) w.list.Refresh();
        w.desk.setForeground(h);
        EXPECT_EQ(SmartKeyAddToBlacklist(w.list, w.lists, w.ws, w.settings, w.main, w.addToList), listed ? 1 : 0);
        ASSERT_EQ(w.addToList.offers.size(), listed ? 1u : 0u);
        if (listed) {
            const auto& o = w.addToList.offers[0];
            EXPECT_EQ(o.list, w.lists.URLBlacklist.get());
            EXPECT_EQ(o.text, "http://ads.example.com/x");
            EXPECT_EQ(o.prompt, "Enter the caption that the URL should match. When matching, it will be closed "
                                "immediatly. Wildcards are allowed (see help for more information).");
            EXPECT_EQ(o.caption, "Add to blacklist");
        }
        // The main window is hidden, shown again and sent to the back whether or not an offer was
        // made, so it must not stay hidden when the window is not listed.
        EXPECT_EQ(w.main.visibilityChanges, (std::vector<bool>{false, true}));
        EXPECT_EQ(w.main.sentToBack, 1);
    }
}

struct UndoCase {
    double secondsLater;
    bool restored;
};

TEST_F(BossAndSmartKeys, CtrlShiftBackspaceRestoresAndExcludesAKillOfTheLast25Seconds) {
    // The limit is exclusive: 24.5 seconds after the kill still restores, exactly 25 does not.
    for (const UndoCase c : {UndoCase{10, true}, UndoCase{24.5, true}, UndoCase{25, false}, UndoCase{30, false}}) {
        SCOPED_TRACE(c.secondsLater);
        test::ScanWorld w;
        w.settings.SetIELocation("/sim/iexplore");
        // Stands in for the browser: starting the process opens a hidden window that belongs to
        // its process id. The restore has to find that window and show it, which the isVisible()
        // check below confirms.
        w.desk.onStartProcess([](platform::sim::SimDesktop& d, const platform::sim::SimProcess& p) {
            d.addIEWindow({.caption = "Restored - Microsoft Internet Explorer",
                           .url = "http://pop.example.com/",
                           .visible = false,
                           .process = p.Pid});
            return true;
        });
        const Hwnd popup = w.AddIE("Pop", "http://pop.example.com/");
        const TDateTime killedAt = w.sys.now();
        // The entry is put into the trash directly, with no kill before it. The later "now" is
        // passed to SmartKeyUndo() as an argument, so no case has to wait.
        w.trash.Add(popup, "Pop", "http://pop.example.com/", trash_engine::Smart, killedAt, "detail");

        TUndoServices services{w.ws, w.sys, w.dialogs, w.events, w.lists, w.views};
        const Hwnd reopened = SmartKeyUndo(w.trash, w.settings, killedAt + c.secondsLater * kSecond, services);

        EXPECT_EQ(reopened != 0, c.restored);
        EXPECT_EQ(w.desk.processes().size(), c.restored ? 1u : 0u);
        EXPECT_EQ(w.views.trashFills, c.restored ? 1 : 0);
        EXPECT_EQ(w.views.trashFirstRowSelects, c.restored ? 1 : 0);
        EXPECT_EQ(w.lists.CaptionExclusionlist->Count(), 0); // the address has a path
        EXPECT_EQ(w.lists.URLExclusionlist->Count(), c.restored ? 1 : 0);
        if (c.restored) {
            // The final slash of the address is dropped and a * added, so further pages under it
            // match the exclusion, too.
            EXPECT_EQ(w.lists.URLExclusionlist->Items(0).Caption(), "http://pop.example.com*");
            EXPECT_TRUE(w.desk.isVisible(reopened));
            EXPECT_EQ(w.trash.Count(), 1); // the old entry stays
        }
    }

    // Nothing in the trash: nothing happens.
    TUndoServices services{ws, sys, dialogs, events, lists, views};
    // This is the fixture's own trash, still empty because the cases above worked on their own
    // worlds.
    EXPECT_EQ(SmartKeyUndo(trash, settings, sys.now(), services), 0u);
    EXPECT_EQ(views.trashFills, 0);
}

} // namespace
