/*
 * Follows a browser window from its closing to its return, on a simulated desktop with its own
 * clock and logs. Windows are added to the desktop, the list picks them up on Refresh, a kill
 * posts messages to them and an entry goes to the trash with what is needed to bring them back.
 * Restoring starts a browser process, waits for its hidden window and gives it the old place. The
 * list of restored windows is shared by the whole process and links the restore to the next
 * Refresh, so the fixture empties it around each test.
 */
#include "core/BlexItems.h"
#include "base/Exceptions.h"
#include "core/IEList.h"
#include "core/Ports.h"
#include "core/Restore.h"
#include "core/Settings.h"
#include "core/Trash.h"
#include "core/WindowActions.h"
#include "platform/linux/CommandLine.h"
#include "platform/sim/SimPlatform.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>

using namespace pw;
using platform::sim::IEWindowSpec;
using platform::sim::PartState;
using platform::sim::WindowCall;

namespace {

// Answers at once with Ok and keeps what was shown, so a test can check the text and also that no
// box came up.
struct FakeDialogs : Dialogs {
    struct Box {
        std::string text, caption;
        MsgIcon icon;
    };
    std::vector<Box> boxes;
    MsgResult messageBox(const std::string& text, const std::string& caption, MsgIcon icon, MsgButtons) override {
        boxes.push_back({text, caption, icon});
        return MsgResult::Ok;
    }
};

// The restore handles events once per wait, so calls tells how many waits it went through.
struct CountingEvents : EventLoop {
    int calls = 0;
    void processMessages() override { ++calls; }
};

class Trash : public ::testing::Test {
  protected:
    // RestoredWindows() hands out a list that outlives the fixture. A handle left from another
    // test could match a window of this desktop and give it the wrong age, so the list is emptied
    // before and after.
    void SetUp() override { RestoredWindows().clear(); }
    void TearDown() override { RestoredWindows().clear(); }

    // Keeps the order of the log, which lets tests check the sequence of calls to one window
    // without those to others.
    std::vector<WindowCall> CallsTo(Hwnd w) {
        std::vector<WindowCall> out;
        for (const WindowCall& c : desk.calls())
            if (c.Window == w) out.push_back(c);
        return out;
    }

    // Must stay the first member: the references below point into this platform, and settings,
    // trash and list are built from them in turn.
    std::unique_ptr<platform::Platform> plat = platform::sim::createSimPlatform();
    platform::sim::SimDesktop& desk = platform::sim::desktopOf(*plat);
    platform::WindowSystem& ws = *plat->windows;
    platform::System& sys = *plat->system;
    test::TempDir dir;
    TSettings settings{dir.file("settings/Popwarden.ini"), dir.path().string(), *plat->registry};
    // Gets the settings as well, because adding an entry also raises the kill counter of its
    // engine there.
    TTrashItems trash{ws, sys, &settings};
    TIEList list{ws, sys};
};

class Restore : public Trash {
  protected:
    // Fills all four slots of lists with empty lists, as the tests and the restore use them
    // through the pointers.
    Restore() {
        for (auto* slot :
             {&lists.CaptionBlacklist, &lists.URLBlacklist, &lists.CaptionExclusionlist, &lists.URLExclusionlist})
            *slot = std::make_unique<TBLEXItems>("", "L");
    }

    // The browser shows its new window hidden after `delayMs`, as a started browser does.
    void BrowserOpensHiddenWindowAfter(std::uint32_t delayMs, PartState addressBar = PartState::Visible) {
        // Two steps: the start of the process only sets a timer and reports success, and the
        // window is added when the simulated clock reaches delayMs. So opened is filled while the
        // restore is waiting. The inner lambda copies p, which is a reference to something that
        // may be gone by then.
        desk.onStartProcess([=, this](platform::sim::SimDesktop& d, const platform::sim::SimProcess& p) {
            d.after(delayMs, [=, this](platform::sim::SimDesktop& dd) {
                opened = dd.addIEWindow({.caption = "Back - Microsoft Internet Explorer",
                                         .url = "http://back/",
                                         .visible = false,
                                         .process = p.Pid,
                                         .addressBar = addressBar});
            });
            return true;
        });
    }

    // The default rectangle is given by its edges, so it is 400 wide (410 - 10) and 300 high (320
    // - 20).
    TTrashItem Item(const std::string& url, TRect rect = {10, 20, 410, 320}, bool noChrome = false) {
        TTrashItem item;
        item.Caption = "Back";
        item.URL = url;
        item.WindowRect = rect;
        item.NoChrome = noChrome;
        return item;
    }

    // Builds the command line from the item's own address and returns the handle of the restored
    // window, or 0 when there is none.
    Hwnd Run(const TTrashItem& item, bool exclude = false) {
        TRestoreServices services{ws, sys, dialogs, events, lists};
        return RestoreTrashItem(RestoreCommandLine("/opt/ie/iexplore", item.URL), item, exclude, services);
    }

    TBlexLists lists;
    FakeDialogs dialogs;
    CountingEvents events;
    platform::sim::IEWindow opened;
};

} // namespace

// ---- Kill ----------------------------------------------------------------------------------

TEST_F(Trash, KillPostsQuitForInternetExplorerThenCloseAndPlaysAnExistingSound) {
    const Hwnd ie = desk.addIEWindow({.caption = "Ad - Microsoft Internet Explorer", .url = "http://ad/"}).frame;
    // Of another class than Internet Explorer, so it must get the close message alone, without the
    // quit before it.
    const Hwnd ns = desk.addWindow({.cls = "Other", .text = "Ad - Netscape 6"});
    dir.write("Kill.wav", "RIFF");
    // FindByHandle knows only what the last Refresh saw, so the windows have to be added first.
    list.Refresh();

    list.FindByHandle(ie)->Kill(dir.file("Kill.wav"));
    list.FindByHandle(ns)->Kill(dir.file("missing.wav"));

    std::vector<std::pair<Hwnd, std::uint32_t>> posted;
    // Other kinds of logged message are passed over; what counts is the order in which the posted
    // ones went out.
    for (const auto& m : desk.messages())
        if (m.How == platform::sim::LoggedMessage::Kind::Posted) posted.emplace_back(m.Window, m.Message);
    // WM_QUIT must come before WM_CLOSE for the browser, and the order of the two Kill calls is
    // kept as well.
    const std::vector<std::pair<Hwnd, std::uint32_t>> expected = {
        {ie, msg::WM_QUIT}, {ie, msg::WM_CLOSE}, {ns, msg::WM_CLOSE}};
    EXPECT_EQ(posted, expected);
    EXPECT_EQ(desk.sounds(), std::vector<std::string>{dir.file("Kill.wav")}) << "a missing sound file plays nothing";
}

TEST_F(Trash, AWindowIsClosedOncePerRefreshAndAHungOneNever) {
    const Hwnd stubborn = desk.addIEWindow({.caption = "Ad - Microsoft Internet Explorer", .url = "http://ad/"}).frame;
    // The window survives its close message, so a second Kill in the same tick still finds it.
    // Only the Killed mark then holds back a second message.
    desk.setCloseBehaviour(stubborn, platform::sim::CloseBehaviour::Ignore);
    const Hwnd hung =
        desk.addIEWindow({.caption = "Hung - Microsoft Internet Explorer", .url = "http://h/", .hung = true}).frame;
    list.Refresh();

    // Caption and URL blacklist in one tick: two trash entries, one close.
    TWindowInfo& w = *list.FindByHandle(stubborn);
    // The entry is added before the kill because Add reads the position and the address bar from
    // the live window.
    trash.Add(w.Handle, w.Caption, w.URL, trash_engine::BlacklistCaption, 38000.0, w.DetailText());
    w.Kill("");
    trash.Add(w.Handle, w.Caption, w.URL, trash_engine::BlacklistURL, 38000.0, w.DetailText());
    w.Kill("");
    EXPECT_TRUE(w.Killed);
    EXPECT_EQ(trash.Count(), 2);
    EXPECT_EQ(desk.messageCount(stubborn, msg::WM_CLOSE), 1u);
    EXPECT_EQ(desk.messageCount(stubborn, msg::WM_QUIT), 1u);

    list.FindByHandle(hung)->Kill("");
    // Killed stays false for a hung window, as nothing was posted to it.
    EXPECT_FALSE(list.FindByHandle(hung)->Killed);
    EXPECT_EQ(desk.messageCount(hung, msg::WM_CLOSE), 0u);
    EXPECT_EQ(desk.messageCount(hung, msg::WM_QUIT), 0u);

    // A window that ignored the close is closed again at a later tick.
    list.Refresh();
    // Refresh has cleared the mark, which is what lets the next Kill post again and brings the
    // count from 1 to 2.
    EXPECT_FALSE(list.FindByHandle(stubborn)->Killed);
    list.FindByHandle(stubborn)->Kill("");
    EXPECT_EQ(desk.messageCount(stubborn, msg::WM_CLOSE), 2u);
}

// ---- Trash list ----------------------------------------------------------------------------

TEST_F(Trash, AddReadsTheLiveWindowAndCountsKillsByEngine) {
    // Only the address bar decides noChrome. A missing navigate toolbar changes nothing, while a
    // hidden and a missing address bar give the same result.
    struct Case {
        PartState addressBar;
        PartState navigate;
        bool noChrome;
    };
    const Case cases[] = {
        {PartState::Visible, PartState::Visible, false},
        {PartState::Visible, PartState::Missing, false},
        {PartState::Hidden, PartState::Visible, true},
        {PartState::Missing, PartState::Visible, true},
    };
    for (const Case& c : cases) {
        const auto ie = desk.addIEWindow({.caption = "P - Microsoft Internet Explorer",
                                          .url = "http://p/",
                                          .rect = {-5, 30, 300, 230},
                                          .addressBar = c.addressBar,
                                          .navigateToolbar = c.navigate});
        // Caption, address, time and detail are stored as passed in. The rectangle and noChrome
        // come from the window, and the negative left edge is kept as it is.
        const TTrashItem& item = trash.Add(ie.frame, "P", "http://p/", trash_engine::Smart, 38001.25, "why");
        EXPECT_EQ(item.NoChrome, c.noChrome);
        EXPECT_EQ(item.WindowRect, (TRect{-5, 30, 300, 230}));
        EXPECT_EQ(item.Caption, "P");
        EXPECT_EQ(item.URL, "http://p/");
        EXPECT_EQ(item.Engine, trash_engine::Smart);
        EXPECT_DOUBLE_EQ(item.KillTime, 38001.25);
        EXPECT_EQ(item.Detail, "why");
    }
    const Hwnd plain = desk.addWindow({.cls = "Plain", .text = "No chain - Microsoft Internet Explorer"});
    // A window without the chain of browser parts has no address bar to find, so it counts as
    // having none.
    EXPECT_TRUE(trash.Add(plain, "No chain", "", trash_engine::Manual, 0, "").NoChrome);
    // The four Smart entries of the loop were counted; the manual one just added was not.
    EXPECT_EQ(settings.SmartEngineKills(), 4);

    trash.Add(plain, "c", "", trash_engine::BlacklistCaption, 0, "");
    trash.Add(plain, "u", "", trash_engine::BlacklistURL, 0, "");
    EXPECT_EQ(settings.BlacklistsKills(), 2);
    EXPECT_EQ(settings.SmartEngineKills(), 4) << "manual kills count nothing";
    // Four from the loop, one manual and two from the blacklists make seven, so the valid indexes
    // below run from 0 to 6.
    EXPECT_EQ(trash.Count(), 7);

    EXPECT_THROW(trash.Items(7), EDetectIE);
    // Written out because the message matters and not just the type: it has to name the index
    // asked for. FAIL() catches the case that nothing is thrown.
    try {
        trash.Delete(-1);
        FAIL();
    } catch (const EDetectIE& e) {
        EXPECT_STREQ(e.what(), "List index out of bounds (-1)");
    }
    trash.Delete(0);
    EXPECT_EQ(trash.Count(), 6);
    trash.Clear();
    EXPECT_EQ(trash.Count(), 0);

    // Pins the numbers as well as the names, so putting the engines in another order would show up
    // here.
    const std::pair<std::uint8_t, const char*> names[] = {
        {0, "Blacklist caption"}, {1, "Blacklist url"}, {2, "Smart"}, {3, "Manual"}};
    for (const auto& [engine, name] : names)
        EXPECT_EQ(TrashEngineName(engine), name);
}

TEST_F(Trash, KillCountersStopAtTheirTop) {
    const Hwnd plain = desk.addWindow({.cls = "Plain", .text = "x"});
    // One counter starts at the 32-bit top and the other one below it. In two rounds the first
    // must stay put, and the second must go up once and then stop, not wrap to a negative number.
    settings.SetBlacklistsKills(2147483647);
    settings.SetSmartEngineKills(2147483646);
    for (int i = 0; i < 2; ++i) {
        trash.Add(plain, "c", "", trash_engine::BlacklistCaption, 0, "");
        trash.Add(plain, "s", "", trash_engine::Smart, 0, "");
    }
    EXPECT_EQ(settings.BlacklistsKills(), 2147483647);
    EXPECT_EQ(settings.SmartEngineKills(), 2147483647);
}

// ---- Actions on the open windows -----------------------------------------------------------

// "Close all windows": the user is asked first, the exclusion lists protect their windows, and
// everything closed can be restored from the trash.
class CloseAll : public Restore {
  protected:
    struct AskingDialogs : Dialogs {
        MsgResult answer = MsgResult::No;
        // Runs inside messageBox, before the answer is returned, so a test can change the desktop
        // while the question is still open.
        std::function<void()> whileAsking;
        std::vector<std::pair<std::string, MsgButtons>> asked;
        MsgResult messageBox(const std::string& text, const std::string& caption, MsgIcon, MsgButtons b) override {
            asked.emplace_back(caption + "|" + text, b);
            if (whileAsking) whileAsking();
            // A box with just an Ok button cannot give Yes or No, so the prepared answer is used
            // only for real questions.
            return b == MsgButtons::Ok ? MsgResult::Ok : answer;
        }
    };
    Hwnd Browser(const std::string& title, const std::string& url) {
        return desk.addIEWindow({.caption = title + " - Microsoft Internet Explorer", .url = url}).frame;
    }
    using Restore::Run;
    // Returns how many windows were closed. The clock is fixed, so the kill time in the trash can
    // be checked exactly. Declaring this Run hides the one of Restore that takes an item; the
    // using line above it makes both callable.
    int Run() { return CloseAllWindows(list, lists, trash, asking, [] { return TDateTime(38002.5); }); }
    AskingDialogs asking;
};

TEST_F(CloseAll, AsksNamingTheCountsAndKeepsExcludedWindows) {
    struct Case {
        const char* name;
        std::vector<std::string> excludedCaptions, excludedUrls;
        MsgResult answer;
        std::string question; // "" when none is asked
        int closed;
    };
    // Each round has three windows: Mail, Ad and Bank. "Mail*" protects one, so the text speaks of
    // 2 to close and says that 1 "stays" open. Two address patterns turn that round to 1 window
    // and 2 that "stay". When all are protected there is nothing to decide, so a notice replaces
    // the question and the Yes is not used.
    const Case cases[] = {
        {"no answers no", {}, {}, MsgResult::No,
         "Confirmation|Close all 3 browser windows?\r\rThe closed windows go to the trash list, from where you can "
         "restore them.",
         0},
        {"yes closes all", {}, {}, MsgResult::Yes, "", 3},
        {"one protected by caption", {"Mail*"}, {}, MsgResult::Yes,
         "Confirmation|Close all 2 browser windows?\r\rThe 1 browser window on the exclusion lists stays open.\r\r"
         "The closed windows go to the trash list, from where you can restore them.",
         2},
        {"two protected by URL", {}, {"http://mail*", "http://bank*"}, MsgResult::Yes,
         "Confirmation|Close 1 browser window?\r\rThe 2 browser windows on the exclusion lists stay open.\r\r"
         "The closed windows go to the trash list, from where you can restore them.",
         1},
        {"all protected", {}, {"http://*"}, MsgResult::Yes,
         "Information|Every open browser window is on the exclusion lists: none is closed.", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rounds share one desktop, so logs, windows, exclusion lists and trash are emptied
        // here. Otherwise the counts in the question would grow from round to round.
        desk.clearLogs();
        for (Hwnd w : desk.zOrder())
            desk.removeWindow(w);
        for (auto* l : {lists.CaptionExclusionlist.get(), lists.URLExclusionlist.get()})
            l->Clear();
        trash.Clear();
        const Hwnd mail = Browser("Mail - writing", "http://mail/compose");
        const Hwnd ad = Browser("Ad", "http://ad/");
        const Hwnd bank = Browser("Bank", "http://bank/");
        for (const auto& e : c.excludedCaptions)
            lists.CaptionExclusionlist->Add(e, 0, 38000, true, false);
        for (const auto& e : c.excludedUrls)
            lists.URLExclusionlist->Add(e, 0, 38000, true, false);
        // A disabled exclusion item protects nothing.
        lists.URLExclusionlist->Add("http://ad*", 0, 38000, false, false);
        asking.answer = c.answer;
        asking.asked.clear();

        EXPECT_EQ(Run(), c.closed);
        // One box whichever way it goes: either the question or the notice, not both.
        ASSERT_EQ(asking.asked.size(), 1u);
        if (!c.question.empty()) {
            EXPECT_EQ(asking.asked[0].first, c.question);
        }
        if (asking.asked[0].first.rfind("Confirmation|", 0) == 0) {
            EXPECT_EQ(asking.asked[0].second, MsgButtons::YesNoDefaultNo) << "Enter must not close everything";
        }
        // Windows that stay open must leave no entry, or the trash would offer to restore what is
        // still there.
        EXPECT_EQ(trash.Count(), c.closed);
        // Counted on the desktop itself, so the returned number is checked against what really
        // happened to the windows.
        int gone = 0;
        for (Hwnd w : {mail, ad, bank})
            gone += desk.exists(w) ? 0 : 1;
        EXPECT_EQ(gone, c.closed);
        EXPECT_TRUE(desk.sounds().empty());
    }
}

TEST_F(CloseAll, ClosedWindowsGoToTheTrashAndComeBackFromIt) {
    const Hwnd a = Browser("A", "http://a/page");
    asking.answer = MsgResult::Yes;
    ASSERT_EQ(Run(), 1);
    EXPECT_FALSE(desk.exists(a));
    ASSERT_EQ(trash.Count(), 1);
    // A reference into the trash, used again for the restore below, so the list must not change in
    // between.
    const TTrashItem& item = trash.Items(0);
    EXPECT_EQ(item.Caption, "A");
    EXPECT_EQ(item.URL, "http://a/page");
    EXPECT_EQ(item.Engine, trash_engine::Manual);
    EXPECT_EQ(item.Detail, kCloseAllDetail);
    EXPECT_DOUBLE_EQ(item.KillTime, 38002.5);
    EXPECT_EQ(settings.BlacklistsKills() + settings.SmartEngineKills(), 0);

    // After 100 ms the first look finds nothing and a later one succeeds, so the item goes through
    // the waiting as well.
    BrowserOpensHiddenWindowAfter(100);
    EXPECT_NE(Run(item), 0u);
    EXPECT_TRUE(desk.exists(opened.frame));
}

TEST_F(CloseAll, ClosesOnlyWhatTheQuestionNamedAndSkipsHungWindows) {
    const Hwnd a = Browser("A", "http://a/");
    const Hwnd goesAway = Browser("B", "http://b/");
    // Left out of the question: three windows are open, but the text names 2.
    const Hwnd hung = desk.addIEWindow({.caption = "H - Microsoft Internet Explorer", .url = "http://h/", .hung = true})
                          .frame;
    Hwnd arrived = 0;
    asking.answer = MsgResult::Yes;
    // The scan runs while the question waits: a window closes by itself, another opens.
    asking.whileAsking = [&] {
        desk.removeWindow(goesAway);
        arrived = Browser("New", "http://new/");
    };
    // The question named 2, but B closed by itself, so A is the only one left to close.
    EXPECT_EQ(Run(), 1);
    EXPECT_NE(asking.asked.at(0).first.find("Close all 2 browser windows?"), std::string::npos);
    EXPECT_FALSE(desk.exists(a));
    EXPECT_TRUE(desk.exists(arrived)) << "opened after the question";
    EXPECT_TRUE(desk.exists(hung));
    ASSERT_EQ(trash.Count(), 1);
    EXPECT_EQ(trash.Items(0).Caption, "A");
}

TEST_F(Trash, ManualKillTrashesAndKillsEachSelectedWindow) {
    const Hwnd a = desk.addIEWindow({.caption = "A - Microsoft Internet Explorer", .url = "http://a/"}).frame;
    const Hwnd b = desk.addIEWindow({.caption = "B - Microsoft Internet Explorer", .url = "http://b/"}).frame;
    dir.write("Kill.wav", "RIFF");
    list.Refresh();
    // The pointers come from the list, so Refresh has to run before and not between the lookup and
    // the call.
    KillWindowsByHand({list.FindByHandle(a), list.FindByHandle(b)}, trash, dir.file("Kill.wav"), 38002.5);
    ASSERT_EQ(trash.Count(), 2);
    EXPECT_EQ(trash.Items(0).Caption, "A");
    EXPECT_EQ(trash.Items(1).URL, "http://b/");
    EXPECT_EQ(trash.Items(1).Engine, trash_engine::Manual);
    EXPECT_EQ(trash.Items(1).Detail, "You manually killed this window...");
    EXPECT_FALSE(desk.exists(a));
    EXPECT_FALSE(desk.exists(b));
    // One sound for each window killed by hand, whereas closing all windows plays none.
    EXPECT_EQ(desk.sounds().size(), 2u);
    EXPECT_EQ(settings.BlacklistsKills() + settings.SmartEngineKills(), 0);
}

TEST_F(Trash, BringToFrontShowsNormallyOnlyWindowsNotMinimisedOrMaximised) {
    struct Case {
        unsigned flags;
        bool shown;
    };
    // ShowNormal would take a maximised window out of its state, so it is sent only for flags 0
    // and WPF_RESTORETOMAXIMIZED here; with 0x0001 the window is just brought to the top.
    const Case cases[] = {{0, true}, {TWindowPlacement::WPF_RESTORETOMAXIMIZED, true}, {0x0001, false}};
    for (const Case& c : cases) {
        const Hwnd w = desk.addIEWindow({.caption = "W - Microsoft Internet Explorer", .url = "http://w/"}).frame;
        desk.setPlacement(w, ShowCommand::ShowMinimized, c.flags);
        // Emptied after the placement is set, so that CallsTo finds nothing but the calls made by
        // ActivateWindow.
        desk.clearLogs();
        ActivateWindow(ws, w);
        const auto calls = CallsTo(w);
        ASSERT_EQ(calls.size(), c.shown ? 2u : 1u) << c.flags;
        if (c.shown) {
            EXPECT_EQ(calls[0].What, WindowCall::Kind::Show);
            EXPECT_EQ(calls[0].Cmd, ShowCommand::ShowNormal);
        }
        // Bringing the window to the top is the last step in both variants, after any Show.
        EXPECT_EQ(calls.back().What, WindowCall::Kind::BringToTop);
    }
}

// ---- Restore -------------------------------------------------------------------------------

TEST_F(Restore, StartsHiddenMovesTheNewWindowBackAndMarksItRestored) {
    BrowserOpensHiddenWindowAfter(500);
    const Hwnd got = Run(Item("http://back/page.htm"));
    ASSERT_NE(got, 0u);
    EXPECT_EQ(got, opened.frame);

    const auto procs = desk.processes();
    ASSERT_EQ(procs.size(), 1u);
    // The browser is started hidden, so its window is not seen at its own place before it is moved
    // to the old one.
    EXPECT_EQ(procs[0].Show, ShowCommand::Hide);
    EXPECT_EQ(procs[0].CommandLine, "/opt/ie/iexplore \"http://back/page.htm\"");
    EXPECT_TRUE(procs[0].Running);

    const auto calls = CallsTo(got);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].What, WindowCall::Kind::SetWindowPos);
    // SetWindowPos takes a width and height where the item has edges: 10, 20, 410, 320 becomes 10,
    // 20 with 400 by 300.
    EXPECT_EQ((std::array{calls[0].X, calls[0].Y, calls[0].Cx, calls[0].Cy}), (std::array{10, 20, 400, 300}));
    // The flag shows the window in the same call that moves it, which is why a single call is
    // expected.
    EXPECT_EQ(calls[0].Flags, swp::ShowWindow);
    EXPECT_TRUE(desk.isVisible(got));
    EXPECT_EQ(events.calls, 4) << "attempts at 0, 200 and 400 ms miss; the one at 600 ms finds it and waits once more";
    EXPECT_TRUE(dialogs.boxes.empty());

    EXPECT_EQ(RestoredWindows(), std::vector<Hwnd>{got});
    list.Refresh();
    // Refresh finds the handle in RestoredWindows, gives the window the age -1 and takes it off
    // that list, so the mark works once.
    EXPECT_EQ(list.FindByHandle(got)->Age(), -1);
    EXPECT_TRUE(RestoredWindows().empty());
    EXPECT_EQ(lists.URLExclusionlist->Count(), 0) << "a plain restore changes no list";
}

TEST_F(Restore, ANegativeLeftEdgeIsShownNotMoved) {
    BrowserOpensHiddenWindowAfter(0);
    // Windows puts minimised windows at -32000, so a rectangle saved from one is of no use. Moving
    // the window there would leave it out of sight; it is shown where the browser opened it.
    const Hwnd got = Run(Item("http://back/", {-32000, -32000, -31840, -31970}));
    ASSERT_NE(got, 0u);
    const auto calls = CallsTo(got);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].What, WindowCall::Kind::Show);
    EXPECT_EQ(calls[0].Cmd, ShowCommand::Show);
}

TEST_F(Restore, AWindowKilledWithoutAddressBarComesBackWithoutOne) {
    BrowserOpensHiddenWindowAfter(0);
    const Hwnd got = Run(Item("http://back/", {0, 0, 200, 100}, true));
    ASSERT_NE(got, 0u);
    // The whole chain from the worker down to the edit field is hidden, one call for each part, as
    // the new browser came up with its address bar visible.
    for (Hwnd part : {opened.worker, opened.rebar, opened.comboEx, opened.combo, opened.edit}) {
        const auto calls = CallsTo(part);
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].What, WindowCall::Kind::SetWindowPos);
        EXPECT_EQ(calls[0].Flags, swp::HideWindow);
    }
    // The frame must be told of a size change after its parts are hidden, so that it can lay out
    // its content again.
    bool sized = false;
    for (const auto& m : desk.messages())
        if (m.Window == got && m.Message == msg::WM_SIZE && m.WParam == msg::SIZE_RESTORED) sized = true;
    EXPECT_TRUE(sized);
    EXPECT_FALSE(desk.isVisible(opened.edit));
}

TEST_F(Restore, NoWindowInTwentyOneAttemptsReportsAndEndsTheProcess) {
    const std::uint32_t start = desk.tickCount();
    // A visible browser window must not be taken for the new one, however long the wait goes on.
    desk.addIEWindow({.caption = "Visible - Microsoft Internet Explorer", .url = "http://v/"}); // not hidden
    const Hwnd got = Run(Item("http://back/"));
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(events.calls, 21);
    // 21 waits of 200 ms make 4200 ms on the simulated clock, which does not slow the test down.
    EXPECT_EQ(desk.tickCount() - start, 21u * 200u);
    ASSERT_EQ(dialogs.boxes.size(), 1u);
    EXPECT_EQ(dialogs.boxes[0].text, "Could not restore process!");
    EXPECT_EQ(dialogs.boxes[0].caption, "Error");
    EXPECT_EQ(dialogs.boxes[0].icon, MsgIcon::Error);
    const auto procs = desk.processes();
    ASSERT_EQ(procs.size(), 1u);
    // Without this the hidden browser would go on running with no window by which to close it.
    EXPECT_TRUE(procs[0].Terminated);
    EXPECT_EQ(procs[0].ExitCode, 0u);
    EXPECT_TRUE(RestoredWindows().empty());
}

TEST_F(Restore, ABrowserThatCannotStartEndsTheRestoreQuietly) {
    // False stands for a start that failed. There is no process to wait for, so no event is
    // handled and no box is shown.
    desk.onStartProcess([](platform::sim::SimDesktop&, const platform::sim::SimProcess&) { return false; });
    EXPECT_EQ(Run(Item("http://back/")), 0u);
    EXPECT_TRUE(dialogs.boxes.empty());
    EXPECT_EQ(events.calls, 0);
}

TEST_F(Restore, TakesAHiddenExplorerFrameAndPrefersTheStartedProcess) {
    // Hidden by boss mode, of another process: not the restored window while the new one is there.
    const Hwnd bossHidden = desk.addIEWindow({.caption = "Mine - Microsoft Internet Explorer",
                                              .url = "http://mine/",
                                              .visible = false,
                                              .process = 42})
                                .frame;
    desk.onStartProcess([&](platform::sim::SimDesktop& d, const platform::sim::SimProcess& p) {
        // An Explorer folder window, not a browser frame, is accepted too. It is added during the
        // start itself, so the first look can already find it.
        opened.frame = d.addWindow({.cls = "CabinetWClass", .text = "Folder", .visible = false, .process = p.Pid});
        return true;
    });
    // Both windows are hidden, so visibility alone cannot tell them apart; the process id of the
    // started browser decides.
    EXPECT_EQ(Run(Item("http://back/")), opened.frame);
    EXPECT_FALSE(desk.isVisible(bossHidden));
}

// The url is what the trash item holds and pattern is the entry expected on the exclusion list.
// captionExcluded tells whether the caption "Back" is put on its list as well.
struct ExclusionCase {
    const char* name;
    const char* url;
    const char* pattern;
    bool captionExcluded;
};

class RestoreExclusion : public Restore, public ::testing::WithParamInterface<ExclusionCase> {};

TEST_P(RestoreExclusion, PutsTheWindowOnTheExclusionListsAndDisablesWhatKilledIt) {
    const ExclusionCase& c = GetParam();
    // The registration time of the new exclusion item is taken from the desktop's clock, so it is
    // fixed here and checked below.
    desk.setNow(38200.0);
    // Both caption entries match "Back", to show that only the first one is switched off.
    lists.CaptionBlacklist->Add("*Bac*", 0, 38000, true, false);
    lists.CaptionBlacklist->Add("Back", 0, 38000, true, false);
    lists.URLBlacklist->Add("*other*", 0, 38000, true, false);
    lists.URLBlacklist->Add(std::string(c.pattern).substr(0, 9) + "*", 0, 38000, true, false);
    BrowserOpensHiddenWindowAfter(0);

    ASSERT_NE(Run(Item(c.url), true), 0u);

    ASSERT_EQ(lists.URLExclusionlist->Count(), 1);
    const TBlexItem& added = lists.URLExclusionlist->Items(0);
    // An http address is cut to its host with a star behind it, in lower case for the scheme, so
    // other pages of the host are covered too. Other addresses such as about:blank are taken
    // whole.
    EXPECT_EQ(added.Caption(), c.pattern);
    EXPECT_TRUE(added.Enabled());
    EXPECT_FALSE(added.Uploaded());
    EXPECT_EQ(added.Detections(), 0);
    EXPECT_DOUBLE_EQ(added.Registered(), 38200.0);
    // In these cases an address with a path adds the host alone. The caption is excluded too when
    // the address has no path or is not http.
    if (c.captionExcluded) {
        ASSERT_EQ(lists.CaptionExclusionlist->Count(), 1);
        EXPECT_EQ(lists.CaptionExclusionlist->Items(0).Caption(), "Back");
    } else {
        EXPECT_EQ(lists.CaptionExclusionlist->Count(), 0);
    }
    EXPECT_FALSE(lists.CaptionBlacklist->Items(0).Enabled()) << "the first enabled match is switched off";
    EXPECT_TRUE(lists.CaptionBlacklist->Items(1).Enabled());
    EXPECT_TRUE(lists.URLBlacklist->Items(0).Enabled());
    EXPECT_FALSE(lists.URLBlacklist->Items(1).Enabled());
}

// The lambda puts the case name into the test name, so a name must be unique and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(Addresses, RestoreExclusion,
                         ::testing::Values(ExclusionCase{"HostAndPath", "http://ads.example.com/pop/up.htm",
                                                         "http://ads.example.com*", false},
                                           ExclusionCase{"HostOnly", "HTTP://ads.example.com",
                                                         "http://ads.example.com*", true},
                                           ExclusionCase{"NotHttp", "about:blank", "about:blank", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Restore, AnExistingDisabledExclusionItemIsEnabledNotAddedTwice) {
    // Differs from "Back" in case and is disabled. The restore must see it as the same entry,
    // enable it and keep its 3 detections.
    lists.CaptionExclusionlist->Add("BACK", 3, 38000, false, true);
    // A wildcard entry already covers about:blank, so enabling it is enough and no exact entry is
    // added beside it.
    lists.URLExclusionlist->Add("about:*", 1, 38000, false, false);
    BrowserOpensHiddenWindowAfter(0);
    ASSERT_NE(Run(Item("about:blank"), true), 0u);
    ASSERT_EQ(lists.CaptionExclusionlist->Count(), 1);
    EXPECT_TRUE(lists.CaptionExclusionlist->Items(0).Enabled());
    EXPECT_EQ(lists.CaptionExclusionlist->Items(0).Detections(), 3);
    ASSERT_EQ(lists.URLExclusionlist->Count(), 1);
    EXPECT_TRUE(lists.URLExclusionlist->Items(0).Enabled());
}

TEST(RestoreCommand, TheAddressIsOneArgumentWhateverItHolds) {
    struct Case {
        const char* browser;
        const char* url;
        const char* line;
    };
    const Case cases[] = {
        {"/opt/ie/iexplore", "http://a/b c", "/opt/ie/iexplore \"http://a/b c\""},
        {"/opt/my browser/iexplore", "about:blank", "\"/opt/my browser/iexplore\" \"about:blank\""},
        {"\"/opt/my browser/iexplore\"", "x", "\"/opt/my browser/iexplore\" \"x\""},
        {"ie", "http://a/\" --evil \"", "ie \"http://a/\\\" --evil \\\"\""},
        {"ie", "a\\\"b", "ie \"a\\\\\\\"b\""},
        {"ie", "http://a/\r\nb", "ie \"http://a/%0D%0Ab\""},
        {"ie", "C:\\dir\\", "ie \"C:\\dir\\\\\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RestoreCommandLine(c.browser, c.url), c.line) << c.url;
}

TEST(RestoreCommand, TheRealProcessStartReadsBackProgramAndAddress) {
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/ie/iexplore", "http://a.example.com/p?q=1&r=\"x\" y"},
        {"/opt/my browser/iexplore", "C:\\dir\\"},
        {"/opt/ie/iexplore", "\\\\server\\share\\\" -evil"},
        {"/opt/ie/iexplore", ""},
    };
    for (const auto& [browser, url] : cases) {
        // Splitting the line again must give back exactly two arguments. Text such as " -evil"
        // stays inside the address and does not become a switch, and an empty address is still an
        // argument of its own.
        const auto argv = platform::linux_backend::SplitCommandLine(RestoreCommandLine(browser, url));
        EXPECT_EQ(argv, (std::vector<std::string>{browser, url})) << url;
    }
}
