// The sim desktop's behaviour that the program's tests build on.

#include "platform/sim/SimPlatform.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace pw;
using namespace pw::platform;
using namespace pw::platform::sim;

namespace {

// desktop is the tests' side, used to set up and inspect, while ws, sys and reg are the interfaces
// the program calls. All are references into platform, which therefore has to be declared first.
// Each test gets a new fixture and with it an empty desktop.
class SimPlatformTest : public ::testing::Test {
protected:
    std::unique_ptr<Platform> platform = createSimPlatform();
    SimDesktop& desktop = desktopOf(*platform);
    WindowSystem& ws = *platform->windows;
    System& sys = *platform->system;
    Registry& reg = *platform->registry;
};

TEST_F(SimPlatformTest, EnumerationIsZOrderTopmostFirstWithHiddenWindows) {
    const Hwnd a = desktop.addWindow({.cls = "IEFrame", .text = "A - Microsoft Internet Explorer"});
    const Hwnd b = desktop.addWindow({.cls = "IEFrame", .text = "B", .visible = false});
    const Hwnd c = desktop.addWindow({.cls = "Shell_TrayWnd"});
    // Each added window goes on top, so the list runs from the newest to the oldest. Hidden
    // windows are listed too, and callers that want visible ones have to ask isVisible().
    EXPECT_EQ(ws.topLevelWindows(), (std::vector<Hwnd>{c, b, a}));
    EXPECT_FALSE(ws.isVisible(b));
    EXPECT_EQ(ws.className(a), "IEFrame");
    EXPECT_EQ(ws.windowText(a), "A - Microsoft Internet Explorer");

    // Showing never reorders; raising calls do.
    ws.showWindow(a, ShowCommand::ShowNormal);
    EXPECT_EQ(ws.topLevelWindows(), (std::vector<Hwnd>{c, b, a}));
    ws.bringWindowToTop(a);
    EXPECT_EQ(ws.topLevelWindows(), (std::vector<Hwnd>{a, c, b}));
    // NoZOrder is what keeps b in its place. The next call lacks it and raises b to the top.
    ws.setWindowPos(b, 0, 0, 0, 0, swp::NoMove | swp::NoSize | swp::NoZOrder);
    EXPECT_EQ(ws.topLevelWindows(), (std::vector<Hwnd>{a, c, b}));
    // Takes x, y, width and height, whereas TRect holds edges: 10 + 300 = 310 and 20 + 200 = 220.
    ws.setWindowPos(b, 10, 20, 300, 200, swp::ShowWindow);
    EXPECT_EQ(ws.topLevelWindows(), (std::vector<Hwnd>{b, a, c}));
    EXPECT_TRUE(ws.isVisible(b));
    EXPECT_EQ(ws.windowRect(b), (TRect{10, 20, 310, 220}));
    ws.setForegroundWindow(c);
    EXPECT_EQ(ws.topLevelWindows().front(), c);
    EXPECT_EQ(ws.foregroundWindow(), c);

    // Removing the foreground window leaves no foreground window at all. The next one in the order
    // does not take over.
    desktop.removeWindow(c);
    EXPECT_FALSE(ws.isWindow(c));
    EXPECT_EQ(ws.foregroundWindow(), 0u);
    // Queries on a dead handle give an empty answer and do not throw, so a caller may hold a
    // handle that has gone stale.
    EXPECT_EQ(ws.className(c), "");
    EXPECT_EQ(ws.windowRect(c), std::nullopt);
}

TEST_F(SimPlatformTest, FindChildMatchesClassWithoutCaseAndStartsAfterTheGivenChild) {
    const Hwnd frame = desktop.addWindow({.cls = "IEFrame"});
    const Hwnd rebar = desktop.addChild(frame, {.cls = "ReBarWindow32"});
    const Hwnd t1 = desktop.addChild(rebar, {.cls = "ToolbarWindow32"});
    const Hwnd combo = desktop.addChild(rebar, {.cls = "ComboBoxEx32"});
    const Hwnd t2 = desktop.addChild(rebar, {.cls = "ToolbarWindow32"});
    const Hwnd t3 = desktop.addChild(rebar, {.cls = "toolbarwindow32"});
    // Children are listed in the order they were added, the reverse of the rule for top-level
    // windows.
    EXPECT_EQ(ws.children(rebar), (std::vector<Hwnd>{t1, combo, t2, t3}));
    EXPECT_TRUE(ws.children(t1).empty());
    EXPECT_EQ(ws.topLevelWindows(), (std::vector<Hwnd>{frame}));

    // A search with after = 0 starts at the first child. Starting after t1 passes over combo,
    // whose class differs, and finds t2. After t3, the last one, the result is 0. Parent 0 does
    // not stand for the desktop, so top-level windows are not found this way.
    struct Case {
        Hwnd parent;
        const char* cls;
        Hwnd after;
        Hwnd expected;
    } cases[] = {
        {frame, "rebarwindow32", 0, rebar},
        {rebar, "TOOLBARWINDOW32", 0, t1},
        {rebar, "toolbarwindow32", t1, t2},
        {rebar, "ToolbarWindow32", t2, t3},
        {rebar, "ToolbarWindow32", t3, 0},
        {rebar, "Edit", 0, 0},
        {frame, "ToolbarWindow32", 0, 0}, // grandchildren are not searched
        {0, "IEFrame", 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ws.findChild(c.parent, c.cls, c.after), c.expected) << c.cls << " after " << c.after;

    // A child belongs to its parent's process unless given its own.
    const Hwnd owned = desktop.addWindow({.cls = "IEFrame", .process = 42});
    // The child names no process of its own and so reports 42, the one of its parent.
    EXPECT_EQ(ws.processOf(desktop.addChild(owned, {.cls = "WorkerW"})), 42u);
}

TEST_F(SimPlatformTest, VisibilityFollowsTheParentChain) {
    // Hiding the address bar hides comboEx itself. The windows inside it keep their own visible
    // flag and are out of sight only through their parent.
    const IEWindow ie = desktop.addIEWindow(
        {.caption = "Ad - Microsoft Internet Explorer", .url = "http://ads.example/", .addressBar = PartState::Hidden});
    EXPECT_TRUE(ws.isVisible(ie.rebar));
    EXPECT_FALSE(ws.isVisible(ie.comboEx));
    EXPECT_FALSE(ws.isVisible(ie.combo)); // its own flag is set, its parent's is not
    // window() shows the stored flag of this one window, while isVisible() also takes the parents
    // into account.
    EXPECT_TRUE(desktop.window(ie.combo)->Visible);
    EXPECT_EQ(ws.findChild(ie.frame, "workerw"), ie.worker);
    // Being hidden does not stop a window from answering: the address can be read from an edit
    // field nobody sees.
    EXPECT_EQ(ws.timedWindowText(ie.edit, 1000), "http://ads.example/");

    // Missing differs from Hidden: the toolbar is never created, its handle is 0 and a search
    // cannot find it.
    const IEWindow bare = desktop.addIEWindow({.caption = "X", .navigateToolbar = PartState::Missing});
    EXPECT_EQ(bare.navigateToolbar, 0u);
    // The menu bar moves up to second toolbar.
    EXPECT_EQ(ws.findChild(bare.rebar, "ToolbarWindow32", bare.brandToolbar), bare.menuBar);
}

TEST_F(SimPlatformTest, HungWindowsDoNotAnswerAndCostTheTimeOut) {
    const IEWindow ie = desktop.addIEWindow({.caption = "Hung - Microsoft Internet Explorer", .url = "http://x/"});
    // Set on the frame, yet the edit field inside it stops answering as well: a hang covers the
    // whole window tree.
    desktop.setHung(ie.frame, true);
    const std::uint32_t t0 = sys.tickCount();
    EXPECT_EQ(ws.timedWindowText(ie.edit, 1000), std::nullopt);
    // The wait is charged to the simulated clock, so the test sees the full second without really
    // waiting.
    EXPECT_EQ(sys.tickCount() - t0, 1000u);
    // The caption is kept by the window system and still reads.
    EXPECT_EQ(ws.windowText(ie.frame), "Hung - Microsoft Internet Explorer");

    // A window that is gone answers nothing at once.
    EXPECT_EQ(ws.timedWindowText(0, 1000), std::nullopt);
    EXPECT_EQ(ws.timedWindowText(0xDEAD, 1000), std::nullopt);
    // Still 1000 in total: the two dead handles failed without using any of their time-out.
    EXPECT_EQ(sys.tickCount() - t0, 1000u);
    desktop.setHungCostsTime(false);
    // Still no answer, but the clock stands still now. The switch affects the cost of a hang, not
    // its outcome.
    EXPECT_EQ(ws.timedWindowText(ie.edit, 1000), std::nullopt);
    EXPECT_EQ(sys.tickCount() - t0, 1000u);

    // A hung window takes the close into its queue and stays.
    EXPECT_TRUE(ws.postMessage(ie.frame, msg::WM_CLOSE));
    EXPECT_TRUE(ws.isWindow(ie.frame));

    desktop.setHung(ie.frame, false);
    // The window is still there to answer, so the close posted during the hang is not carried out
    // when the hang ends. Both texts come back in the order the handles were given.
    EXPECT_EQ(ws.timedWindowTexts({ie.edit, ie.frame}, 1000),
              (std::vector<std::optional<std::string>>{"http://x/", "Hung - Microsoft Internet Explorer"}));
    // Counts questions, not answers: two asked while the window hung and one after it recovered.
    EXPECT_EQ(desktop.messageCount(ie.edit, WM_GETTEXT), 3u);
}

TEST_F(SimPlatformTest, PostedCloseDestroysTheWindowAndEverythingIsLogged) {
    const IEWindow ie = desktop.addIEWindow({.caption = "Pop - Microsoft Internet Explorer"});
    // Survives WM_CLOSE, like a program that refuses to close, so a delivered close need not mean
    // that the window is gone.
    const Hwnd stubborn = desktop.addWindow({.cls = "IEFrame", .onClose = CloseBehaviour::Ignore});
    desktop.setForeground(ie.frame);

    EXPECT_TRUE(ws.postMessage(ie.frame, msg::WM_QUIT));
    EXPECT_TRUE(ws.isWindow(ie.frame)); // WM_QUIT is only recorded
    EXPECT_TRUE(ws.postMessage(ie.frame, msg::WM_CLOSE));
    // In this mode the close takes effect inside postMessage() itself, with no pump or sleep in
    // between. The child windows go with the frame.
    EXPECT_FALSE(ws.isWindow(ie.frame));
    EXPECT_FALSE(ws.isWindow(ie.edit));
    EXPECT_EQ(ws.foregroundWindow(), 0u);
    // Fails because the window is gone, but is logged all the same. The parameters 1 and 2 make
    // the entry recognisable below.
    EXPECT_FALSE(ws.postMessage(ie.frame, msg::WM_CLOSE, 1, 2));

    EXPECT_TRUE(ws.postMessage(stubborn, msg::WM_CLOSE));
    EXPECT_TRUE(ws.isWindow(stubborn));
    ws.broadcastMessage(msg::WM_FONTCHANGE);

    using K = LoggedMessage::Kind;
    const std::vector<LoggedMessage> log = desktop.messages();
    // An assertion, not an expectation, because the loop below indexes expected[] by the size of
    // the log. The five entries are the quit, the close, the failed close, the close to stubborn
    // and the broadcast, whose window is 0.
    ASSERT_EQ(log.size(), 5u);
    const struct {
        K how;
        Hwnd w;
        std::uint32_t m;
        std::uintptr_t wp;
        std::intptr_t lp;
        bool delivered;
    } expected[] = {
        {K::Posted, ie.frame, msg::WM_QUIT, 0, 0, true},   {K::Posted, ie.frame, msg::WM_CLOSE, 0, 0, true},
        {K::Posted, ie.frame, msg::WM_CLOSE, 1, 2, false}, {K::Posted, stubborn, msg::WM_CLOSE, 0, 0, true},
        {K::Broadcast, 0, msg::WM_FONTCHANGE, 0, 0, true},
    };
    for (std::size_t i = 0; i < log.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(log[i].How, expected[i].how);
        EXPECT_EQ(log[i].Window, expected[i].w);
        EXPECT_EQ(log[i].Message, expected[i].m);
        EXPECT_EQ(log[i].WParam, expected[i].wp);
        EXPECT_EQ(log[i].LParam, expected[i].lp);
        EXPECT_EQ(log[i].Delivered, expected[i].delivered);
    }
    // The undelivered close counts too, so this is the number of attempts and not of successes.
    EXPECT_EQ(desktop.messageCount(ie.frame, msg::WM_CLOSE), 2u);
}

TEST_F(SimPlatformTest, PostHandlerCanTakeOverAMessage) {
    const Hwnd w = desktop.addWindow({.cls = "IEFrame", .onClose = CloseBehaviour::Ignore});
    // Returning false leaves the message to the normal handling, and true means the handler has
    // dealt with it. The handler may change the desktop while the post is still running, as it
    // does here by removing the target window.
    desktop.onPost([](SimDesktop& d, const LoggedMessage& m) {
        if (m.Message != msg::WM_QUIT) return false;
        d.removeWindow(m.Window); // its thread ends, and the window with it
        return true;
    });
    ws.postMessage(w, msg::WM_SIZE);
    EXPECT_TRUE(ws.isWindow(w));
    // Without the handler a WM_QUIT is merely recorded, so the window's disappearance is the
    // handler's work.
    ws.postMessage(w, msg::WM_QUIT);
    EXPECT_FALSE(ws.isWindow(w));
}

TEST_F(SimPlatformTest, ShowAndPlacementFollowTheWindowState) {
    const Hwnd w =
        desktop.addWindow({.cls = "IEFrame", .rect = {10, 10, 410, 310}, .showCmd = ShowCommand::ShowMaximized});
    // The steps act on one window in sequence, so each row depends on those before it. Minimizing
    // a maximized window sets the flag, and Restore then leads back to maximized and clears it.
    // Hide changes nothing but visibility. After ShowNormal the maximized state is forgotten, so
    // the last Minimize sets no flag and the last Restore ends in the normal state.
    struct Step {
        ShowCommand cmd;
        bool visible;
        ShowCommand showCmd;
        unsigned flags;
    } steps[] = {
        {ShowCommand::Minimize, true, ShowCommand::ShowMinimized, TWindowPlacement::WPF_RESTORETOMAXIMIZED},
        {ShowCommand::Hide, false, ShowCommand::ShowMinimized, TWindowPlacement::WPF_RESTORETOMAXIMIZED},
        {ShowCommand::Restore, true, ShowCommand::ShowMaximized, 0},
        {ShowCommand::ShowMinimized, true, ShowCommand::ShowMinimized, TWindowPlacement::WPF_RESTORETOMAXIMIZED},
        {ShowCommand::ShowNormal, true, ShowCommand::ShowNormal, 0},
        {ShowCommand::Minimize, true, ShowCommand::ShowMinimized, 0},
        {ShowCommand::Restore, true, ShowCommand::ShowNormal, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(int(s.cmd));
        EXPECT_TRUE(ws.showWindow(w, s.cmd));
        EXPECT_EQ(ws.isVisible(w), s.visible);
        const auto p = ws.placement(w);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->ShowCmd, s.showCmd);
        EXPECT_EQ(p->Flags, s.flags);
        // The normal rectangle stays the same throughout, also while the window is minimized or
        // maximized.
        EXPECT_EQ(p->NormalPosition, (TRect{10, 10, 410, 310}));
    }
    EXPECT_FALSE(ws.showWindow(0xDEAD, ShowCommand::Show));
    ws.bringWindowToTop(w);
    const auto calls = desktop.calls();
    // One call per step, plus the failed one on the unknown handle and the final raise: 7 + 2 = 9.
    // Failed calls are recorded too, so the entry at index 7 is the one that did not succeed.
    ASSERT_EQ(calls.size(), std::size(steps) + 2);
    EXPECT_EQ(calls[0].What, WindowCall::Kind::Show);
    EXPECT_EQ(calls[0].Cmd, ShowCommand::Minimize);
    EXPECT_FALSE(calls[std::size(steps)].Succeeded);
    EXPECT_EQ(calls.back().What, WindowCall::Kind::BringToTop);
}

TEST_F(SimPlatformTest, CaptureShowsTheUncoveredPartOfEachWindow) {
    desktop.setScreenSize({200, 100});
    desktop.setDesktopColour(0xFF000080);
    const Hwnd back = desktop.addWindow({.cls = "A", .rect = {0, 0, 100, 100}, .colour = 0xFFFF0000});
    // Given no colour, so the desktop assigns one. The test asks for it below instead of assuming
    // a value.
    const Hwnd front = desktop.addWindow({.cls = "B", .rect = {50, 0, 150, 50}});
    // This window and the next lie on top and cover the whole screen. If hidden or minimized
    // windows were drawn, every pixel check below would see their green.
    desktop.addWindow({.cls = "C", .rect = {0, 0, 200, 100}, .visible = false, .colour = 0xFF00FF00});
    desktop.addWindow(
        {.cls = "D", .rect = {0, 0, 200, 100}, .showCmd = ShowCommand::ShowMinimized, .colour = 0xFF00FF00});
    const std::uint32_t frontColour = desktop.colourOf(front);
    // Were the two colours equal, the pixel checks could not tell which window is in front.
    EXPECT_NE(frontColour, desktop.colourOf(back));

    TImage img = ws.captureScreenRect({40, 40, 160, 110});
    // The image has the size of the requested rectangle, 160 - 40 by 110 - 40, even though the
    // last ten rows lie below the screen. Pixel (x, y) is screen point (x + 40, y + 40).
    ASSERT_EQ(img.Width, 120);
    ASSERT_EQ(img.Height, 70);
    // Screen points: (40,40) back only; (55,45) front over back; (55,55) below front; (140,45) front
    // alone; (155,45) and (155,55) desktop; (40,105) below the screen.
    EXPECT_EQ(img.pixel(0, 0), 0xFFFF0000u);
    EXPECT_EQ(img.pixel(15, 5), frontColour);
    EXPECT_EQ(img.pixel(15, 15), 0xFFFF0000u);
    EXPECT_EQ(img.pixel(100, 5), frontColour);
    EXPECT_EQ(img.pixel(115, 5), 0xFF000080u);
    EXPECT_EQ(img.pixel(115, 15), 0xFF000080u);
    // Row 65 is screen row 105, outside the 100 rows of the screen. It comes out opaque black and
    // not in the desktop colour.
    EXPECT_EQ(img.pixel(0, 65), 0xFF000000u);

    // Where the two windows overlap, the captured colour follows the stacking order at the moment
    // of the capture.
    ws.bringWindowToTop(back);
    img = ws.captureScreenRect({40, 40, 160, 110});
    EXPECT_EQ(img.pixel(15, 5), 0xFFFF0000u);

    // Left and right are both 10, so the rectangle has no width and the image is empty. A failed
    // capture looks just the same to the caller; neither throws.
    EXPECT_TRUE(ws.captureScreenRect({10, 10, 10, 20}).empty());
    desktop.setCaptureFails(true);
    EXPECT_TRUE(ws.captureScreenRect({0, 0, 10, 10}).empty());
}

TEST_F(SimPlatformTest, StartedProcessesCreateWindowsAndTerminationRemovesThem) {
    std::vector<std::string> commandLines;
    // Called for each start, with the process id already assigned. The return value decides
    // whether the start succeeds.
    desktop.onStartProcess([&](SimDesktop& d, const SimProcess& p) {
        commandLines.push_back(p.CommandLine);
        // Creates a window and then reports failure, to show that a failed start leaves nothing
        // behind.
        if (p.CommandLine.find("broken") != std::string::npos) {
            d.addWindow({.cls = "IEFrame", .process = p.Pid});
            return false;
        }
        // The browser needs a while before its window exists.
        d.after(450, [pid = p.Pid, show = p.Show](SimDesktop& dd) {
            // Runs long after the start handler has returned, so pid and show were copied into the
            // capture and p is not used here.
            dd.addWindow({.cls = "IEFrame",
                          .text = "about:blank - Microsoft Internet Explorer",
                          .visible = show != ShowCommand::Hide,
                          .process = pid});
        });
        return true;
    });

    const auto pid = sys.startProcess("\"C:\\iexplore.exe\" http://a/", ShowCommand::Hide);
    ASSERT_TRUE(pid);
    EXPECT_TRUE(ws.topLevelWindows().empty());
    // The window is due at 450. Two sleeps reach 400, where it must not exist yet, and the third
    // reaches 600.
    sys.sleep(200);
    sys.sleep(200);
    EXPECT_TRUE(ws.topLevelWindows().empty());
    sys.sleep(200);
    ASSERT_EQ(ws.topLevelWindows().size(), 1u);
    const Hwnd w = ws.topLevelWindows().front();
    EXPECT_FALSE(ws.isVisible(w));
    EXPECT_EQ(ws.processOf(w), *pid);
    // Belongs to another process id, to show that terminating *pid removes that process's windows
    // and no others.
    const Hwnd other = desktop.addWindow({.cls = "IEFrame", .process = *pid + 1});

    EXPECT_EQ(sys.startProcess("broken", ShowCommand::ShowNormal), std::nullopt);
    // The window made by the failed start is gone again, and the two older ones are untouched.
    EXPECT_EQ(ws.topLevelWindows(), (std::vector<Hwnd>{other, w}));
    EXPECT_EQ(commandLines, (std::vector<std::string>{"\"C:\\iexplore.exe\" http://a/", "broken"}));

    EXPECT_TRUE(sys.terminateProcess(*pid, 0));
    EXPECT_EQ(ws.topLevelWindows(), (std::vector<Hwnd>{other}));
    // Already ended. A second termination fails, just as one for an id that was never given out.
    EXPECT_FALSE(sys.terminateProcess(*pid, 0));
    EXPECT_FALSE(sys.terminateProcess(999999, 0));
    // The record outlives the process, so a test can still see how it was started and that it was
    // ended by force.
    const auto record = desktop.process(*pid);
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->Running);
    EXPECT_TRUE(record->Terminated);
    EXPECT_EQ(record->Show, ShowCommand::Hide);
    // The failed start leaves no record. The id given to the other window was just a number on
    // that window and started no process.
    EXPECT_EQ(desktop.processes().size(), 1u);
}

TEST_F(SimPlatformTest, RegistryRoundTripWithoutRegardToCase) {
    const std::string run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    // The last argument says whether to create the key. With false a missing key is reported and
    // not made.
    EXPECT_FALSE(reg.openKey(RootKey::CurrentUser, run, false));
    EXPECT_EQ(reg.readValue(RootKey::CurrentUser, run, "x"), std::nullopt);

    // Creates the key and all its parents, none of which existed before.
    reg.writeString(RootKey::CurrentUser, run, "Harbenwood' Popwarden", "\"/opt/pw\" -minimize");
    EXPECT_TRUE(reg.openKey(RootKey::CurrentUser, "\\SOFTWARE\\microsoft", false)); // parents exist
    // Key path and value name both ignore case, and a leading backslash makes no difference.
    EXPECT_EQ(reg.readValue(RootKey::CurrentUser, "\\software\\MICROSOFT\\windows\\currentversion\\run",
                            "HARBENWOOD' POPWARDEN"),
              RegistryValue(std::string("\"/opt/pw\" -minimize")));
    // The root keys are separate trees: the same path under another root holds nothing.
    EXPECT_EQ(reg.readValue(RootKey::LocalMachine, run, "Harbenwood' Popwarden"), std::nullopt);

    desktop.setRegistryValue(RootKey::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion", "Count",
                             std::int32_t(7));
    // The stored type is part of the comparison, so a number has to come back as a number and not
    // as its text.
    EXPECT_EQ(reg.readValue(RootKey::LocalMachine, "Software\\Microsoft\\Windows\\CurrentVersion", "count"),
              RegistryValue(std::int32_t(7)));

    reg.deleteValue(RootKey::CurrentUser, run, "harbenwood' popwarden");
    // Deleting a value or a key that does not exist does nothing and does not throw.
    reg.deleteValue(RootKey::CurrentUser, run, "not there");
    reg.deleteValue(RootKey::CurrentUser, "No\\Such\\Key", "x");
    EXPECT_EQ(desktop.registryValue(RootKey::CurrentUser, run, "Harbenwood' Popwarden"), std::nullopt);
    // Losing its last value does not remove the key itself.
    EXPECT_TRUE(reg.openKey(RootKey::CurrentUser, run, false));

    EXPECT_TRUE(reg.openKey(RootKey::CurrentUser, "Software\\New\\Key", true));
    EXPECT_TRUE(desktop.registryKeyExists(RootKey::CurrentUser, "software\\new"));
    // Removes the key with everything below it, while its parent stays.
    desktop.removeRegistryKey(RootKey::CurrentUser, "SOFTWARE\\NEW");
    EXPECT_FALSE(reg.openKey(RootKey::CurrentUser, "Software\\New\\Key", false));
    EXPECT_TRUE(reg.openKey(RootKey::CurrentUser, "Software", false));
}

TEST_F(SimPlatformTest, RegistryWriteFailuresThrowAndChangeNothing) {
    const std::string run = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
    desktop.setRegistryValue(RootKey::CurrentUser, run, "Keep", std::string("old"));
    // Written with a different case from run on purpose: the denial has to follow the same case
    // rules as the keys.
    desktop.setRegistryWriteFails(RootKey::CurrentUser, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", true);
    // Caught by hand because the message text is checked as well, which EXPECT_THROW cannot do.
    try {
        reg.writeString(RootKey::CurrentUser, run, "Keep", "new");
        FAIL() << "no exception";
    } catch (const ERegistryException& e) {
        EXPECT_STREQ(e.what(), "Access is denied.");
    }
    EXPECT_THROW(reg.deleteValue(RootKey::CurrentUser, run, "Keep"), ERegistryException);
    // Opening with create counts as writing and is refused even though the key already exists.
    EXPECT_THROW(reg.openKey(RootKey::CurrentUser, run, true), ERegistryException);
    EXPECT_TRUE(reg.openKey(RootKey::CurrentUser, run, false)); // reading stays possible
    EXPECT_EQ(reg.readValue(RootKey::CurrentUser, run, "Keep"), RegistryValue(std::string("old")));
    // Only that key is denied.
    EXPECT_NO_THROW(reg.writeString(RootKey::CurrentUser, run + "Once", "a", "b"));

    desktop.setRegistryWriteFails(RootKey::CurrentUser, run, false);
    reg.writeString(RootKey::CurrentUser, run, "Keep", "new");
    EXPECT_EQ(reg.readValue(RootKey::CurrentUser, run, "Keep"), RegistryValue(std::string("new")));
}

TEST_F(SimPlatformTest, ClockMovesOnlyWhenToldAndRunsTimersAtTheirTime) {
    // Starts 0x100 = 256 milliseconds before the 32-bit counter wraps, so the sleep below crosses
    // the wrap.
    desktop.setTickCount(0xFFFFFF00u);
    desktop.setNow(38000.0);
    std::vector<std::uint32_t> firedAt;
    desktop.after(300, [&](SimDesktop& d) { firedAt.push_back(d.tickCount()); });
    desktop.after(100, [&](SimDesktop& d) {
        firedAt.push_back(d.tickCount());
        // A timer without delay, added from within a timer. It fires during the same sleep and at
        // the same tick, before the one due later.
        d.after(0, [&](SimDesktop& dd) { firedAt.push_back(dd.tickCount()); });
    });
    // Read twice to show that reading the clock does not move it.
    EXPECT_EQ(sys.tickCount(), 0xFFFFFF00u);
    EXPECT_EQ(sys.tickCount(), 0xFFFFFF00u);
    sys.sleep(0x100 + 500); // wraps
    EXPECT_EQ(sys.tickCount(), 500u);
    // Timers run by due time, not in the order they were added. The 100 ms timer and its
    // zero-delay follower fire at 0xFFFFFF00 + 0x64 = 0xFFFFFF64. The 300 ms timer fires at 300 -
    // 256 = 44, past the wrap.
    EXPECT_EQ(firedAt, (std::vector<std::uint32_t>{0xFFFFFF64u, 0xFFFFFF64u, 44u}));
    // now() counts in days, so the 756 milliseconds slept are divided by the 86400000 in a day. It
    // moves together with the tick count but does not wrap with it.
    EXPECT_DOUBLE_EQ(sys.now(), 38000.0 + 756.0 / 86400000.0);

    // From here on each reading moves the clock by 10, which lets code that polls the clock in a
    // loop reach its end.
    desktop.setTickAutoAdvance(10);
    const std::uint32_t a = sys.tickCount();
    EXPECT_EQ(sys.tickCount(), a + 10);
}

TEST(SimMessageBusTest, TwoProcessesOnOneDesktopTalkByClass) {
    auto first = createSimPlatform();
    SimDesktop& desktop = desktopOf(*first);
    // Attached to the first platform's desktop instead of getting its own. Two platforms on one
    // desktop play the part of two running programs.
    auto second = createSimPlatform(desktop.shared_from_this());
    EXPECT_EQ(&desktopOf(*second), &desktop);

    std::vector<std::uint32_t> received;
    // Listening lasts as long as the returned object, so reg has to be kept. Resetting it below
    // ends the registration.
    auto reg = first->bus->listen("TfrmPopwardenMain", [&](std::uint32_t m, std::uintptr_t wp, std::intptr_t lp) {
        received.push_back(m);
        return m == 0x405 ? std::intptr_t(54321) : std::intptr_t(wp + std::uintptr_t(lp));
    });
    // A class name can be taken once per desktop, whatever its case and whichever process asks.
    EXPECT_THROW(second->bus->listen("tfrmpopwardenmain", [](auto, auto, auto) { return std::intptr_t(0); }),
                 std::runtime_error);

    EXPECT_TRUE(second->bus->findWindow("TFRMPOPWARDENMAIN"));
    EXPECT_EQ(second->bus->sendMessage("TfrmPopwardenMain", 0x405), 54321);
    EXPECT_EQ(second->bus->sendMessage("TfrmPopwardenMain", 0x401, 2, 3), 5);
    // nullopt means that nobody answered, which keeps it apart from a listener that answers 0.
    EXPECT_EQ(second->bus->sendMessage("Other", 0x405), std::nullopt);
    EXPECT_FALSE(second->bus->postMessage("Other", 0x409));

    // Posts wait for the pump when asked to.
    desktop.setBusPostMode(BusPostMode::Queued);
    EXPECT_TRUE(second->bus->postMessage("TfrmPopwardenMain", 0x409));
    // The post was accepted but has not reached the handler. Senders must not rely on its effect
    // before the pump runs.
    EXPECT_EQ(received, (std::vector<std::uint32_t>{0x405, 0x401}));
    // The result is the number of messages delivered.
    EXPECT_EQ(desktop.pumpBus(), 1u);
    EXPECT_EQ(received, (std::vector<std::uint32_t>{0x405, 0x401, 0x409}));

    // The listener's dispatcher runs its messages, told whether the sender waits.
    std::vector<bool> waits;
    // The dispatcher receives the delivery as a function and has to call it, or the handler never
    // runs. This one calls it on the spot and notes the flag.
    first->bus->setDispatcher([&](std::function<void()> fn, bool wait) {
        waits.push_back(wait);
        fn();
    });
    desktop.setBusPostMode(BusPostMode::Immediate);
    second->bus->postMessage("TfrmPopwardenMain", 0x403);
    second->bus->sendMessage("TfrmPopwardenMain", 0x404);
    // false belongs to the post, whose sender goes on at once, and true to the send, whose sender
    // needs the answer.
    EXPECT_EQ(waits, (std::vector<bool>{false, true}));

    // A queued post to a class that went away is dropped.
    desktop.setBusPostMode(BusPostMode::Queued);
    second->bus->postMessage("TfrmPopwardenMain", 0x409);
    // Ends the listening between the post and the pump, so the queued message no longer has a
    // target and the pump delivers 0.
    reg.reset();
    EXPECT_EQ(desktop.pumpBus(), 0u);
    EXPECT_FALSE(second->bus->findWindow("TfrmPopwardenMain"));
    EXPECT_EQ(second->bus->sendMessage("TfrmPopwardenMain", 0x405), std::nullopt);

    const auto log = desktop.busLog();
    ASSERT_FALSE(log.empty());
    // The first entry is the first sendMessage(). The findWindow() before it left no entry, so the
    // log holds messages and not lookups.
    EXPECT_EQ(log.front().Answer, 54321);
    EXPECT_TRUE(log.front().Reached);
    // The last send found no listener. It is logged all the same, marked as not reached.
    EXPECT_FALSE(log.back().Reached);
}

TEST(SimMessageBusTest, HungClassIsFoundButNeverAnswers) {
    auto platform = createSimPlatform();
    SimDesktop& desktop = desktopOf(*platform);
    int calls = 0;
    // Answers with the running number of the call, so the first answer after the hang tells how
    // many messages got through before.
    auto reg = platform->bus->listen("TfrmPopwardenMain", [&](auto, auto, auto) { return std::intptr_t(++calls); });
    desktop.setBusClassHung("tfrmpopwardenmain", true);
    const std::uint32_t t0 = platform->system->tickCount();
    EXPECT_TRUE(platform->bus->findWindow("TfrmPopwardenMain"));
    // The last argument is the time-out. It passes in full on the simulated clock before the send
    // gives up.
    EXPECT_EQ(platform->bus->sendMessage("TfrmPopwardenMain", 0x405, 0, 0, 2000), std::nullopt);
    EXPECT_EQ(platform->system->tickCount() - t0, 2000u);
    // Succeeds although the class hangs: a post reports that the target exists, not that it was
    // handled.
    EXPECT_TRUE(platform->bus->postMessage("TfrmPopwardenMain", 0x409));
    EXPECT_EQ(calls, 0);

    desktop.setBusClassHung("TfrmPopwardenMain", false);
    // The answer is 1, so the post made during the hang has not reached the handler even now.
    EXPECT_EQ(platform->bus->sendMessage("TfrmPopwardenMain", 0x405), 1);
}

TEST(SimPlatformFactsTest, SystemFactsComeFromTheDesktop) {
    auto platform = createSimPlatform();
    SimDesktop& desktop = desktopOf(*platform);
    System& sys = *platform->system;

    desktop.setUserName("Jan");
    // The explicit length 4 keeps the terminating NUL in the expected string; without it the
    // string would end after "Jan".
    EXPECT_EQ(sys.userNameWithTerminator(), std::string("Jan\0", 4));
    desktop.setUserName(std::nullopt);
    EXPECT_EQ(sys.userNameWithTerminator(), std::nullopt);

    // Windows 95 and NT 4 share version 4.0 and differ in the platform alone, so code that tells
    // them apart needs all three fields.
    const struct {
        WindowsVersion v;
        std::uint32_t major, minor;
        VersionPlatform platform;
    } versions[] = {
        {WindowsVersion::Win95, 4, 0, VersionPlatform::Windows},
        {WindowsVersion::NT4, 4, 0, VersionPlatform::NT},
        {WindowsVersion::Win98, 4, 10, VersionPlatform::Windows},
        {WindowsVersion::WinME, 4, 90, VersionPlatform::Windows},
        {WindowsVersion::NT351, 3, 51, VersionPlatform::NT},
        {WindowsVersion::Win2000, 5, 0, VersionPlatform::NT},
        {WindowsVersion::WinXP, 5, 1, VersionPlatform::NT},
        {WindowsVersion::DotNetServer, 5, 2, VersionPlatform::NT},
    };
    for (const auto& c : versions) {
        // The service pack text is handed on with its blanks, so trimming is left to whoever reads
        // it.
        desktop.setWindowsVersion(c.v, " A ");
        const VersionRecord r = sys.versionRecord();
        EXPECT_EQ(r.Major, c.major);
        EXPECT_EQ(r.Minor, c.minor);
        EXPECT_EQ(r.Platform, c.platform);
        EXPECT_EQ(r.ServicePack, " A ");
    }
    // Set once, then compared with each row of the same table: the numbers reported for Unknown
    // must not coincide with those of a known version.
    desktop.setWindowsVersion(WindowsVersion::Unknown);
    for (const auto& c : versions) {
        const VersionRecord r = sys.versionRecord();
        EXPECT_FALSE(r.Major == c.major && r.Minor == c.minor) << "unknown is a known version";
    }

    desktop.setVersionResource("/p/Popwarden", SimDesktop::makeVersionResource({{"FileVersion", "1.50"}}));
    const auto res = sys.readVersionResource("/p/Popwarden");
    ASSERT_TRUE(res);
    // Once the compiler has read the escapes, the path still contains doubled backslashes between
    // its parts, and the lookup accepts it in that form.
    EXPECT_EQ(res->query("\\\\StringFileInfo\\\\041304E4\\\\FileVersion"), "1.50");
    EXPECT_EQ(sys.readVersionResource("/p/Other"), std::nullopt);

    // Changes just what playSound() returns. The attempt is still recorded, as sounds() shows
    // below.
    desktop.setPlaySoundResult(false);
    EXPECT_FALSE(sys.playSound("/p/Sounds/Kill.wav"));
    EXPECT_TRUE(sys.shellOpen("http://localhost/"));
    EXPECT_TRUE(sys.addFontResource("/w/Fonts/earth.ttf"));
    EXPECT_EQ(desktop.sounds(), (std::vector<std::string>{"/p/Sounds/Kill.wav"}));
    EXPECT_EQ(desktop.shellOpens(), (std::vector<std::string>{"http://localhost/"}));
    EXPECT_EQ(desktop.fonts(), (std::vector<std::string>{"/w/Fonts/earth.ttf"}));
}

} // namespace
