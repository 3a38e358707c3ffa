// The real program on a real X server (run under run-xvfb.sh) against the browser stand-in:
// what the scan tick kills, spares and restores, that bad input does not stop it, and what keys
// pressed anywhere on the display do through the key hook module. The program writes its state
// (trash list, open windows, boss mode, away) after every tick to POPWARDEN_TEST_STATE.
// The Openbox* cases need a window manager (--wm openbox).

#include <gtest/gtest.h>

#include "platform/Types.h"
#include "platform/linux/bus/UnixMessageBus.h"
#include "platform/linux/x11/X11WindowSystem.h"
#include "system/MainWindowMessages.h"
#include "support/ProgramRun.h"
#include "support/ProgramState.h"
#include "support/StandInProcess.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;
using namespace pw;
using namespace pw::platform;
using pw::test::StandInProcess;
using pw::test::waitUntil;

namespace {

using State = pw::test::ProgramState;

class Popwarden : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/pw-e2e-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        root = tmpl;
        program = root / "program";
        fs::create_directories(program);
        for (const char* f : {"popwarden", "iexplore"})
            fs::copy_file(fs::path(PW_PROGRAM_DIR) / f, program / f);
        fs::copy(PW_PROGRAM_FILES, program, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        // No smart engine here: these cases are about the lists, the marks and the kill itself.
        SetDefault("Use smart=1", "Use smart=0");
        SetDefault("Show tips on startup=1", "Show tips on startup=0");
        SetDefault("Launches=0", "Launches=5");
        Configure();
        for (const char* d : {"run", "config", "data"}) {
            fs::create_directories(root / d);
            fs::permissions(root / d, fs::perms::owner_all);
        }
        setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        statePath = root / "state";

        std::string error;
        ws = X11WindowSystem::create(nullptr, error);
        ASSERT_TRUE(ws) << error;
        dpy = XOpenDisplay(nullptr);
        ASSERT_TRUE(dpy);
        browser = std::make_unique<StandInProcess>();
        StartProgram();
    }

    void TearDown() override {
        // Browsers the program started for a restore end with the test.
        if (ws && browser)
            for (Hwnd w : ws->topLevelWindows())
                if (ws->className(w) == "IEFrame" && ws->processOf(w) != ProcessId(browser->pid()) &&
                    ws->processOf(w) != 0)
                    kill(pid_t(ws->processOf(w)), SIGTERM);
        if (pid > 0) {
            kill(pid, SIGTERM);
            if (!waitUntil([&] { return waitpid(pid, nullptr, WNOHANG) == pid; }, 5000)) {
                kill(pid, SIGKILL);
                waitpid(pid, nullptr, 0);
            }
        }
        browser.reset();
        if (dpy) XCloseDisplay(dpy);
        // A sanitized build reports what it found on the program's output.
        std::ifstream out(root / "popwarden.out", std::ios::binary);
        std::stringstream text;
        text << out.rdbuf();
        for (const char* sign : {"Sanitizer", "runtime error:"})
            EXPECT_EQ(text.str().find(sign), std::string::npos) << text.str();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // Changes to the shipped settings before the program starts.
    virtual void Configure() {}

    void SetDefault(const std::string& from, const std::string& to) {
        ASSERT_TRUE(pw::test::ReplaceInFile(program / "popwarden.ini", from, to)) << from;
    }

    void StartProgram() {
        std::vector<std::string> env{"POPWARDEN_PLATFORM=x11", "QT_QPA_PLATFORM=xcb",
                                     "POPWARDEN_TEST_STATE=" + statePath.string()};
        // The desktop bus library keeps a buffer to the end; that is not ours to report.
        std::ofstream(root / "lsan.supp") << "leak:libdbus-1.so\n";
        env.push_back("LSAN_OPTIONS=suppressions=" + (root / "lsan.supp").string());
        env.push_back("POPWARDEN_TEST_LOG=" + (root / "log").string());
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        pid = pw::test::SpawnWithOutput((program / "popwarden").string(), env, (root / "popwarden.out").string());
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(waitUntil([&] { return read().Tick >= 1; }, 20000)) << "the program wrote no state";
    }

    State read() const { return pw::test::ReadProgramState(statePath); }
    bool alive() { return pid > 0 && waitpid(pid, nullptr, WNOHANG) == 0; }
    // The program's test log: message boxes, notices, bus messages.
    std::string logText() const {
        std::ifstream in(root / "log", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    bool logged(const std::string& text) const { return logText().find(text) != std::string::npos; }
    // Waits for `n` more ticks; false when the program stopped ticking.
    bool ticks(int n, int timeoutMs = 15000) {
        const long start = read().Tick;
        return waitUntil([&] { return read().Tick >= start + n; }, timeoutMs);
    }

    // Opens the lists' cases and checks each outcome within two ticks of the program seeing them.
    void ListsKillAndSpare() {
        struct Case {
            const char* id;
            const char* title;
            const char* url;
            const char* engine; // nullptr: must survive
        } cases[] = {
            {"cap", "You are our lucky visitor", "http://fine.example/", "Blacklist caption"},
            {"url", "Great deals", "http://ads.example/popunder.html", "Blacklist url"},
            {"exc", "Internet Banking - You are our lucky visitor", "http://bank.example/", nullptr},
            {"news", "News of the day", "http://news.example/", nullptr},
        };
        int x = 10;
        for (const Case& c : cases) {
            ASSERT_NE(browser->open(std::string("id=") + c.id + " title=\"" + c.title + "\" url=" + c.url +
                                    " x=" + std::to_string(x) + " y=40 w=300 h=200"),
                      0u);
            x += 40;
        }
        const long opened = read().Tick;
        for (const Case& c : cases)
            if (c.engine) {
                EXPECT_TRUE(browser->waitFor(std::string("closed ") + c.id, 6000)) << c.id;
                EXPECT_LE(read().Tick, opened + 3) << c.id; // seen by the next tick, closed by it or the one after
            }
        ASSERT_TRUE(ticks(2));
        const State s = read();
        for (const Case& c : cases) {
            SCOPED_TRACE(c.id);
            if (c.engine) {
                EXPECT_TRUE(s.trashed(c.title, c.engine));
                EXPECT_EQ(s.open(c.title), nullptr);
            } else {
                EXPECT_FALSE(s.trashed(c.title));
                EXPECT_NE(s.open(c.title), nullptr);
            }
        }
        EXPECT_TRUE(alive());
    }

    // CTRL+SHIFT+BACKSPACE brings the killed window back where it was (the place is checked
    // without a window manager, which would move it by its frame).
    void UndoRestoresInPlaceWithoutAddressBar();

    // 50 windows in one burst, every other one on the caption blacklist.
    void BurstIsJudgedWindowByWindow() {
        std::string burst;
        for (int i = 0; i < 50; ++i) {
            const std::string title = (i % 2 ? "You are our lucky visitor " : "Morning paper ") + std::to_string(i);
            burst += "open id=b" + std::to_string(i) + " title=\"" + title + "\" url=http://b" + std::to_string(i) +
                     ".example/ x=" + std::to_string(i * 7) + " y=" + std::to_string(i * 5) + " w=300 h=200\n";
        }
        browser->send(burst + "sync");
        ASSERT_TRUE(browser->waitFor("synced", 30000));
        for (int i = 1; i < 50; i += 2)
            EXPECT_TRUE(browser->waitFor("closed b" + std::to_string(i) + " ", 10000)) << i;
        ASSERT_TRUE(ticks(2));
        const State s = read();
        for (int i = 0; i < 50; ++i) {
            SCOPED_TRACE(i);
            const std::string title = (i % 2 ? "You are our lucky visitor " : "Morning paper ") + std::to_string(i);
            // Once with its address; a tick that met the window half-built (no address yet)
            // may have recorded it before, as it records any window whose address changes.
            int entries = 0;
            std::string found;
            for (const auto& t : s.Trash)
                if (t.Caption == title) {
                    found += t.Engine + " | " + t.URL + "\n";
                    if (t.URL == "http://b" + std::to_string(i) + ".example/")
                        ++entries;
                    else
                        EXPECT_TRUE(t.URL == "(window appears to be hung)" || t.URL == "(unknown)") << t.URL;
                }
            EXPECT_EQ(entries, i % 2 ? 1 : 0) << found;
            EXPECT_EQ(s.open(title) != nullptr, i % 2 == 0);
            if (i % 2) {
                EXPECT_TRUE(s.trashed(title, "Blacklist caption"));
            }
        }
        EXPECT_TRUE(alive());
    }

    // A listed window that takes a blacklisted caption later is killed for it.
    void RenamedOntoTheBlacklist() {
        ASSERT_NE(browser->open("id=r title=\"Weather report\" url=http://weather.example/ x=40 y=40 w=300 h=200"), 0u);
        ASSERT_TRUE(waitUntil([&] { return read().open("Weather report") != nullptr; }));
        ASSERT_TRUE(ticks(1));
        EXPECT_FALSE(browser->waitFor("closed r", 100));
        browser->send("navigate r url=http://weather.example/win title=\"You are our lucky visitor\"");
        ASSERT_TRUE(browser->waitFor("navigated r"));
        EXPECT_TRUE(browser->waitFor("closed r", 6000));
        ASSERT_TRUE(ticks(2));
        const State s = read();
        ASSERT_EQ(s.Trash.size(), 1u);
        EXPECT_EQ(s.Trash[0].Caption, "You are our lucky visitor");
        EXPECT_EQ(s.Trash[0].URL, "http://weather.example/win");
        EXPECT_EQ(s.Trash[0].Engine, "Blacklist caption");
        EXPECT_EQ(s.open("Weather report"), nullptr);
    }

    // A browser window of another process than the test's stand-in: one the program started.
    Hwnd startedBrowserWindow() {
        for (Hwnd w : ws->topLevelWindows())
            if (ws->className(w) == "IEFrame" && ws->processOf(w) != ProcessId(browser->pid())) return w;
        return 0;
    }

    fs::path root, program, statePath;
    std::vector<std::string> extraEnv; // NAME=value for the program, set by Configure
    pid_t pid = -1;
    std::unique_ptr<X11WindowSystem> ws;
    Display* dpy = nullptr;
    std::unique_ptr<StandInProcess> browser;
};

TEST_F(Popwarden, ListsKillBlacklistedWindowsAndSpareExcludedOnes) {
    ListsKillAndSpare();
}

TEST_F(Popwarden, OpenboxListsKillBlacklistedWindowsAndSpareExcludedOnes) {
    if (!std::getenv("POPWARDEN_TEST_WM")) GTEST_SKIP() << "needs a window manager";
    ListsKillAndSpare();
}

TEST_F(Popwarden, HungWindowIsNeverClosed) {
    // Hung from its first appearance: one write, so the stand-in hangs it before anyone looks.
    browser->send("open id=h title=\"Claim your prize now\" url=http://prize.example/ x=20 y=20 w=300 h=200\n"
                  "hang h");
    ASSERT_TRUE(browser->waitFor("hung h"));
    ASSERT_TRUE(ticks(3, 30000));
    EXPECT_FALSE(browser->waitFor("closed h", 100));
    EXPECT_TRUE(alive());
    const State s = read();
    // The list pass still records it; nothing is posted to it.
    bool recorded = false;
    for (const auto& t : s.Trash)
        if (t.URL == "(window appears to be hung)") recorded = true;
    EXPECT_TRUE(recorded);
}

TEST_F(Popwarden, WindowOpenedWithCtrlHeldIsNotKilled) {
    const KeyCode ctrl = XKeysymToKeycode(dpy, XK_Control_L);
    ASSERT_NE(ctrl, 0);
    XTestFakeKeyEvent(dpy, ctrl, True, 0);
    XSync(dpy, False);
    ASSERT_NE(browser->open("id=k title=\"Hot deals just for you\" url=http://deals.example/ x=30 y=30 w=300 h=200"),
              0u);
    const bool seen = waitUntil([&] { return read().open("Hot deals just for you") != nullptr; }, 10000);
    XTestFakeKeyEvent(dpy, ctrl, False, 0);
    XSync(dpy, False);
    ASSERT_TRUE(seen);
    EXPECT_EQ(read().open("Hot deals just for you")->Age, -2);
    ASSERT_TRUE(ticks(2));
    EXPECT_FALSE(browser->waitFor("closed k", 100));
    EXPECT_FALSE(read().trashed("Hot deals just for you"));
}

void Popwarden::UndoRestoresInPlaceWithoutAddressBar() {
    const TRect place{120, 90, 520, 390};
    const Hwnd old = browser->open("id=r title=\"Act now - offer expires\" url=http://offer.example/ x=120 y=90 "
                                   "w=400 h=300 chrome=none");
    ASSERT_NE(old, 0u);
    ASSERT_TRUE(browser->waitFor("closed r", 6000));
    ASSERT_TRUE(waitUntil([&] { return read().trashed("Act now - offer expires", "Blacklist caption"); }));

    // CTRL+SHIFT+BACKSPACE as the key hook module reports it.
    UnixMessageBus bus;
    ASSERT_TRUE(bus.findWindow("TfrmPopwardenMain"));
    ASSERT_TRUE(bus.postMessage(kMainWindowClass, wm::UndoLastKill));

    Hwnd back = 0;
    ASSERT_TRUE(waitUntil([&] {
        back = startedBrowserWindow();
        return back != 0 && ws->isVisible(back);
    }));
    const auto rect = ws->windowRect(back);
    ASSERT_TRUE(rect);
    if (!std::getenv("POPWARDEN_TEST_WM")) {
        EXPECT_EQ(*rect, place);
    }
    // The address bar goes right after the window is shown.
    EXPECT_TRUE(waitUntil(
        [&] {
            const Hwnd worker = ws->findChild(back, "WorkerW");
            return worker == 0 || !ws->isVisible(worker);
        },
        5000));
    // Marked restored and excluded: the next ticks leave it alone.
    ASSERT_TRUE(ticks(2));
    EXPECT_TRUE(ws->isWindow(back));
    EXPECT_EQ(read().Trash.size(), 1u);
}

TEST_F(Popwarden, UndoRestoresTheKilledWindowInPlaceWithoutAddressBar) {
    UndoRestoresInPlaceWithoutAddressBar();
}

TEST_F(Popwarden, OpenboxUndoRestoresTheKilledWindowWithoutAddressBar) {
    if (!std::getenv("POPWARDEN_TEST_WM")) GTEST_SKIP() << "needs a window manager";
    UndoRestoresInPlaceWithoutAddressBar();
}

TEST_F(Popwarden, BurstOfFiftyWindowsIsJudgedWindowByWindow) {
    BurstIsJudgedWindowByWindow();
}

TEST_F(Popwarden, OpenboxBurstOfFiftyWindowsIsJudgedWindowByWindow) {
    if (!std::getenv("POPWARDEN_TEST_WM")) GTEST_SKIP() << "needs a window manager";
    BurstIsJudgedWindowByWindow();
}

TEST_F(Popwarden, WindowRenamedOntoTheBlacklistIsKilled) {
    RenamedOntoTheBlacklist();
}

TEST_F(Popwarden, OpenboxWindowRenamedOntoTheBlacklistIsKilled) {
    if (!std::getenv("POPWARDEN_TEST_WM")) GTEST_SKIP() << "needs a window manager";
    RenamedOntoTheBlacklist();
}

TEST_F(Popwarden, WindowsThatCloseBeforeTheyAreJudgedLeaveNothingBehind) {
    // Gone before, during or after the program looks: each in the same write as its opening.
    for (int i = 0; i < 20; ++i) {
        const std::string id = "q" + std::to_string(i);
        browser->send("open id=" + id + " title=\"Quick pop " + std::to_string(i) +
                      "\" url=http://quick.example/ x=15 y=15 w=120 h=90\nclose " + id);
    }
    browser->send("sync");
    ASSERT_TRUE(browser->waitFor("synced", 30000));
    ASSERT_TRUE(ticks(2));
    const State s = read();
    for (const auto& o : s.Open)
        EXPECT_NE(o.Caption.rfind("Quick pop", 0), 0u) << o.Caption;
    // The program still sees and kills what comes next.
    ASSERT_NE(browser->open("id=after title=\"You are our lucky visitor\" url=http://after.example/ x=20 y=20 "
                            "w=300 h=200"),
              0u);
    EXPECT_TRUE(browser->waitFor("closed after", 6000));
    EXPECT_TRUE(alive());
}

TEST_F(Popwarden, KeepsRunningThroughBadInput) {
    // A huge caption with every byte but the line end and the quoting characters.
    std::string title;
    while (title.size() < 60000)
        for (int c = 1; c < 256; ++c)
            if (c != '\n' && c != '"' && c != '\\') title += char(c);
    ASSERT_NE(browser->open("id=big title=\"" + title + "\" url=http://big.example/ x=0 y=0 w=200 h=100"), 0u);
    ASSERT_TRUE(ticks(2));

    // Windows that go between the enumeration and the reads.
    for (int i = 0; i < 150; ++i) {
        const std::string id = "v" + std::to_string(i);
        browser->send("open id=" + id + " title=\"Claim your prize now\" url=http://v.example/ x=5 y=5 w=50 h=50");
        browser->send("close " + id);
    }
    browser->send("sync");
    ASSERT_TRUE(browser->waitFor("synced", 30000));
    ASSERT_TRUE(ticks(2));

    // The browser dies in the middle of a tick.
    for (int i = 0; i < 20; ++i)
        browser->send("open id=d" + std::to_string(i) + " title=\"Page " + std::to_string(i) +
                      "\" url=http://d.example/ x=5 y=5 w=80 h=80");
    browser->send("sync");
    ASSERT_TRUE(browser->waitFor("synced"));
    ASSERT_TRUE(waitUntil([&] { return read().open("Page 19") != nullptr; }));
    kill(browser->pid(), SIGKILL);
    ASSERT_TRUE(ticks(3));
    EXPECT_TRUE(alive());
    EXPECT_EQ(read().open("Page 3"), nullptr);
}

// With the smart engine and its safe mode on: the question shows what the suspect looks like.
class PopwardenSmart : public Popwarden {
  protected:
    void Configure() override { SetDefault("Use smart=0", "Use smart=1"); }
};

TEST_F(PopwardenSmart, SafeSmartDialogShowsThePictureOfTheSuspect) {
    // A banner partly above the screen, away from its centre, where the dialog goes.
    ASSERT_NE(browser->open("id=s title=\"Special offer\" url=http://offer2.example/ x=0 y=-20 w=468 h=60 chrome=none "
                            "color=#ff00ff"),
              0u);
    Hwnd dialog = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            for (Hwnd w : ws->topLevelWindows())
                if (ws->windowText(w) == "Popwarden" && ws->isVisible(w)) dialog = w;
            return dialog != 0;
        },
        15000))
        << "no safe-smart question";
    int magenta = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto rect = ws->windowRect(dialog);
            if (!rect) return false;
            const TImage shot = ws->captureScreenRect(*rect);
            magenta = 0;
            for (int y = 0; y < shot.Height; ++y)
                for (int x = 0; x < shot.Width; ++x)
                    if ((shot.pixel(x, y) & 0xFFFFFFu) == 0xFF00FFu) ++magenta;
            return magenta > 2000;
        },
        5000))
        << magenta << " magenta pixels in the dialog";
    // Undecided: the suspect is still there.
    EXPECT_FALSE(browser->waitFor("closed s", 100));
}

// With the key hook module beside the program: keys pressed on the display (XTest) reach the
// program as the module reports them. POPWARDEN_TEST_CLOCK moves the program's clock on.
class PopwardenKeys : public Popwarden {
  protected:
    void Configure() override {
        fs::copy_file(PW_KEYHOOK, program / "PW_KeyHook.so");
        // Ctrl+F12: no shortcut of any window here, whichever has the keyboard.
        SetDefault("Boss Key 1=3", "Boss Key 1=1");
        SetDefault("Boss Key 2=19", "Boss Key 2=123");
        extraEnv.push_back("POPWARDEN_TEST_CLOCK=" + (root / "clock").string());
    }

    // Holds the keys down in order and lets them go in reverse, as a person types a combination.
    void press(std::initializer_list<KeySym> keys) {
        std::vector<KeyCode> codes;
        for (KeySym k : keys) {
            const KeyCode c = XKeysymToKeycode(dpy, k);
            ASSERT_NE(c, 0) << k;
            codes.push_back(c);
            XTestFakeKeyEvent(dpy, c, True, 0);
        }
        for (auto c = codes.rbegin(); c != codes.rend(); ++c)
            XTestFakeKeyEvent(dpy, *c, False, 0);
        XSync(dpy, False);
    }
    void moveClockOn(long ms) { std::ofstream(root / "clock", std::ios::trunc) << ms; }
    Hwnd mainWindow() {
        for (Hwnd w : ws->topLevelWindows())
            if (ws->windowText(w) == "Hbw Popwarden!") return w;
        return 0;
    }
    void focus(Hwnd w) {
        XSetInputFocus(dpy, Window(w), RevertToPointerRoot, CurrentTime);
        XSync(dpy, False);
    }
    // Ends the program the way the desktop does; it saves its lists on the way out.
    void stopProgram() {
        kill(pid, SIGTERM);
        ASSERT_TRUE(waitUntil([&] { return waitpid(pid, nullptr, WNOHANG) == pid; }, 10000));
        pid = -1;
    }
    std::string listFile(const char* name) {
        for (const auto& e : fs::recursive_directory_iterator(program / "settings"))
            if (e.path().filename() == name) {
                std::ifstream in(e.path(), std::ios::binary);
                std::stringstream ss;
                ss << in.rdbuf();
                return ss.str();
            }
        return {};
    }

    // The boss key twice: everything goes out of sight (tray icon too) and comes back.
    void BossKeyHidesEverythingAndBringsItBack();
    // CTRL+SHIFT+K on the window in front, then CTRL+SHIFT+BACKSPACE `later` ms afterwards.
    void KillByKeyThenUndo(long later, bool restored);
};

void PopwardenKeys::BossKeyHidesEverythingAndBringsItBack() {
    const Hwnd a = browser->open("id=a title=\"News of the day\" url=http://news.example/ x=10 y=40 w=300 h=200");
    const Hwnd b = browser->open("id=b title=\"Weather\" url=http://weather.example/ x=340 y=40 w=300 h=200");
    ASSERT_TRUE(a && b);
    ASSERT_TRUE(waitUntil([&] { return read().open("News of the day") && read().open("Weather"); }));
    Hwnd main = 0;
    ASSERT_TRUE(waitUntil([&] { return (main = mainWindow()) != 0 && ws->isVisible(main); }));
    EXPECT_FALSE(logged("NOTICE|Failed to load the key hook module!"));
    EXPECT_EQ(read().TrayVisible, 1);

    struct Step {
        int boss;
        bool shown;
    } steps[] = {{1, false}, {0, true}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.boss);
        press({XK_Control_L, XK_F12});
        ASSERT_TRUE(waitUntil([&] { return read().Boss == step.boss; }));
        EXPECT_TRUE(waitUntil([&] {
            return ws->isVisible(a) == step.shown && ws->isVisible(b) == step.shown && ws->isVisible(main) == step.shown;
        }));
        EXPECT_EQ(read().TrayVisible, step.shown ? 1 : 0);
    }
}

TEST_F(PopwardenKeys, BossKeyHidesEveryBrowserWindowAndTheProgramAndBringsThemBack) {
    BossKeyHidesEverythingAndBringsItBack();
}

TEST_F(PopwardenKeys, OpenboxBossKeyHidesEveryBrowserWindowAndTheProgramAndBringsThemBack) {
    if (!std::getenv("POPWARDEN_TEST_WM")) GTEST_SKIP() << "needs a window manager";
    BossKeyHidesEverythingAndBringsItBack();
}

class PopwardenKeysNoBoss : public PopwardenKeys {
  protected:
    void Configure() override {
        PopwardenKeys::Configure();
        SetDefault("Use boss key=1", "Use boss key=0");
    }
};

TEST_F(PopwardenKeysNoBoss, BossKeySwitchedOffDoesNothing) {
    const Hwnd a = browser->open("id=a title=\"News of the day\" url=http://news.example/ x=10 y=40 w=300 h=200");
    ASSERT_TRUE(waitUntil([&] { return read().open("News of the day") != nullptr; }));
    press({XK_Control_L, XK_F12});
    // The module saw the keys (activity), and that was all.
    ASSERT_TRUE(waitUntil([&] { return logged("MSG|WM_USER+6"); }));
    ASSERT_TRUE(ticks(2));
    EXPECT_FALSE(logged("MSG|WM_USER+3"));
    EXPECT_EQ(read().Boss, 0);
    EXPECT_TRUE(ws->isVisible(a));
}

void PopwardenKeys::KillByKeyThenUndo(long later, bool restored) {
    // An address without a path: the restore excludes its caption as well as its site.
    const Hwnd w = browser->open("id=w title=\"Weather report\" url=http://weather.example x=60 y=60 w=300 h=200");
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(waitUntil([&] { return read().open("Weather report") != nullptr; }));
    focus(w);
    press({XK_Control_L, XK_Shift_L, XK_k});
    ASSERT_TRUE(browser->waitFor("closed w", 10000)) << logText();
    ASSERT_TRUE(waitUntil([&] { return read().trashed("Weather report", "Manual"); }));
    EXPECT_EQ(read().Trash.back().Detail, "You manually killed this window by using the smart key combo 'CTRL+SHIFT+K'...");

    moveClockOn(later);
    press({XK_Control_L, XK_Shift_L, XK_BackSpace});
    ASSERT_TRUE(waitUntil([&] { return logged("MSG|WM_USER+2"); }));
    if (!restored) {
        ASSERT_TRUE(ticks(3));
        EXPECT_EQ(startedBrowserWindow(), 0u);
        return;
    }
    Hwnd back = 0;
    ASSERT_TRUE(waitUntil([&] { return (back = startedBrowserWindow()) != 0 && ws->isVisible(back); }));
    stopProgram();
    EXPECT_NE(listFile("ExclCaptions.ini").find("Weather report"), std::string::npos);
    EXPECT_NE(listFile("ExclURLs.ini").find("http://weather.example*"), std::string::npos);
}

TEST_F(PopwardenKeys, SmartKeysKillTheWindowInFrontAndUndoWithin25Seconds) {
    KillByKeyThenUndo(10000, true);
}

TEST_F(PopwardenKeys, SmartKeyUndoAfter30SecondsDoesNothing) {
    KillByKeyThenUndo(30000, false);
}

// The smart engine kills without asking, so a notice arrives while the user is away.
class PopwardenKeysSmart : public PopwardenKeys {
  protected:
    void Configure() override {
        PopwardenKeys::Configure();
        SetDefault("Use smart=0", "Use smart=1");
        SetDefault("Safe Smart=1", "Safe Smart=0");
        extraEnv.push_back("POPWARDEN_TEST_ANSWERS=no");
    }
};

TEST_F(PopwardenKeysSmart, KeyPressEndsTheAwayStateAndOffersTheQueuedNotices) {
    moveClockOn(301000);
    ASSERT_TRUE(waitUntil([&] { return read().Away == 1; }));
    ASSERT_NE(browser->open("id=s title=\"Special offer\" url=http://offer2.example/ x=0 y=-20 w=468 h=60 chrome=none"),
              0u);
    ASSERT_TRUE(browser->waitFor("closed s", 15000));
    ASSERT_TRUE(ticks(2));
    EXPECT_FALSE(logged("Welcome back"));
    EXPECT_EQ(read().Away, 1);

    press({XK_Shift_L});
    ASSERT_TRUE(waitUntil([&] { return logged("Welcome back"); }));
    EXPECT_TRUE(waitUntil([&] { return read().Away == 0; }));
}

// Without the key hook module: the keys' commands a Wayland desktop binds in its keyboard
// settings (`popwarden --boss-key` ...) hand the running program the watcher's messages.
class PopwardenCommands : public PopwardenKeys {
  protected:
    void Configure() override { extraEnv.push_back("POPWARDEN_TEST_CLOCK=" + (root / "clock").string()); }

    struct Outcome {
        int Code;
        std::string Said;
    };
    // The command needs no display: a desktop shortcut's environment may lack one.
    Outcome command(const std::string& option) {
        const fs::path out = root / "command.out";
        const int code = pw::test::RunToEnd((program / "popwarden").string(), {option},
                                            {"DISPLAY", "WAYLAND_DISPLAY", "POPWARDEN_PLATFORM"}, out.string());
        std::ifstream in(out, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return {code, ss.str()};
    }
};

TEST_F(PopwardenCommands, BossKeyCommandHidesEveryBrowserWindowAndTheProgramAndBringsThemBack) {
    const Hwnd a = browser->open("id=a title=\"News of the day\" url=http://news.example/ x=10 y=40 w=300 h=200");
    ASSERT_NE(a, 0u);
    ASSERT_TRUE(waitUntil([&] { return read().open("News of the day") != nullptr; }));
    Hwnd main = 0;
    ASSERT_TRUE(waitUntil([&] { return (main = mainWindow()) != 0 && ws->isVisible(main); }));
    for (const int boss : {1, 0}) {
        SCOPED_TRACE(boss);
        const Outcome o = command("--boss-key");
        EXPECT_EQ(o.Code, 0) << o.Said;
        EXPECT_EQ(o.Said, "");
        ASSERT_TRUE(waitUntil([&] { return read().Boss == boss; }));
        EXPECT_TRUE(waitUntil([&] { return ws->isVisible(a) == !boss && ws->isVisible(main) == !boss; }));
        EXPECT_EQ(read().TrayVisible, boss ? 0 : 1);
    }
}

TEST_F(PopwardenCommands, SmartCommandsKillTheWindowInFrontAndTakeTheKillBack) {
    const Hwnd w = browser->open("id=w title=\"Weather report\" url=http://weather.example x=60 y=60 w=300 h=200");
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(waitUntil([&] { return read().open("Weather report") != nullptr; }));
    // The program's own window in front is no browser window: nothing is killed, and it says so.
    Hwnd main = 0;
    ASSERT_TRUE(waitUntil([&] { return (main = mainWindow()) != 0 && ws->isVisible(main); }));
    focus(main);
    Outcome o = command("--smart-kill");
    EXPECT_EQ(o.Code, 1);
    EXPECT_NE(o.Said.find("nothing was killed"), std::string::npos) << o.Said;
    EXPECT_FALSE(browser->waitFor("closed w", 500));

    focus(w);
    o = command("--smart-kill");
    EXPECT_EQ(o.Code, 0) << o.Said;
    ASSERT_TRUE(browser->waitFor("closed w", 10000)) << logText();
    ASSERT_TRUE(waitUntil([&] { return read().trashed("Weather report", "Manual"); }));

    moveClockOn(10000);
    o = command("--smart-undo");
    EXPECT_EQ(o.Code, 0) << o.Said;
    Hwnd back = 0;
    ASSERT_TRUE(waitUntil([&] { return (back = startedBrowserWindow()) != 0 && ws->isVisible(back); }));
}

TEST_F(PopwardenCommands, CommandsWithoutARunningProgramSaySoAndFail) {
    stopProgram();
    for (const char* option : {"--boss-key", "--smart-kill", "--smart-undo", "--smart-blacklist"}) {
        SCOPED_TRACE(option);
        const Outcome o = command(option);
        EXPECT_EQ(o.Code, 1);
        EXPECT_NE(o.Said.find("Popwarden is not running"), std::string::npos) << o.Said;
    }
}

// The commands respect the switches the key watcher respects.
class PopwardenCommandsSwitchedOff : public PopwardenCommands {
  protected:
    void Configure() override {
        PopwardenCommands::Configure();
        SetDefault("Use boss key=1", "Use boss key=0");
        SetDefault("Smart keys=1", "Smart keys=0");
    }
};

TEST_F(PopwardenCommandsSwitchedOff, AreRefusedWithTheReasonAndChangeNothing) {
    const Hwnd w = browser->open("id=w title=\"Weather report\" url=http://weather.example x=60 y=60 w=300 h=200");
    ASSERT_NE(w, 0u);
    ASSERT_TRUE(waitUntil([&] { return read().open("Weather report") != nullptr; }));
    focus(w);
    struct Case {
        const char* option;
        const char* says;
    } cases[] = {{"--boss-key", "The boss key is switched off"},
                 {"--smart-kill", "The smart keys are switched off"},
                 {"--smart-undo", "The smart keys are switched off"},
                 {"--smart-blacklist", "The smart keys are switched off"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        const Outcome o = command(c.option);
        EXPECT_EQ(o.Code, 1);
        EXPECT_NE(o.Said.find(c.says), std::string::npos) << o.Said;
    }
    ASSERT_TRUE(ticks(2));
    for (const char* message : {"MSG|WM_USER+2\n", "MSG|WM_USER+3\n", "MSG|WM_USER+12\n", "MSG|WM_USER+13\n"})
        EXPECT_FALSE(logged(message)) << message;
    EXPECT_EQ(read().Boss, 0);
    EXPECT_TRUE(ws->isVisible(w));
    EXPECT_FALSE(browser->waitFor("closed w", 100));
}

// Without a key watcher, the desktop's idle service tells whether the user is away: a private
// session bus where tests/support/idle_service.py plays GNOME's idle monitor.
class PopwardenDesktopIdle : public PopwardenKeys {
  protected:
    void Configure() override {
        FILE* p = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
        ASSERT_TRUE(p);
        char line[512] = {};
        std::string address;
        if (std::fgets(line, sizeof line, p)) address = line;
        if (std::fgets(line, sizeof line, p)) busPid = std::atoi(line);
        pclose(p);
        while (!address.empty() && std::isspace(static_cast<unsigned char>(address.back())))
            address.pop_back();
        ASSERT_FALSE(address.empty());
        ASSERT_GT(busPid, 0);
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
        extraEnv.push_back("POPWARDEN_TEST_CLOCK=" + (root / "clock").string());
        idle("400000");
        const std::string service = "org.gnome.Mutter.IdleMonitor=" + (root / "idle").string();
        const std::string script = std::string(PW_SOURCE_DIR) + "/tests/support/idle_service.py";
        char* argv[] = {const_cast<char*>("/usr/bin/python3"), const_cast<char*>(script.c_str()),
                        const_cast<char*>(service.c_str()), nullptr};
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        ASSERT_EQ(posix_spawn(&servicePid, argv[0], &fa, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&fa);
        close(out[1]);
        FILE* f = fdopen(out[0], "r");
        const bool ready = std::fgets(line, sizeof line, f) && std::string(line) == "ready\n";
        fclose(f);
        ASSERT_TRUE(ready) << "the idle service did not start";
    }
    void TearDown() override {
        PopwardenKeys::TearDown();
        if (servicePid > 0) kill(servicePid, SIGTERM), waitpid(servicePid, nullptr, 0);
        if (busPid > 0) kill(busPid, SIGTERM);
        unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    void idle(const char* ms) { std::ofstream(root / "idle", std::ios::trunc) << ms << "\n"; }

    pid_t busPid = -1, servicePid = -1;
};

TEST_F(PopwardenDesktopIdle, TheDesktopsIdleTimeMakesTheUserAwayAndBack) {
    // The pointer's first reading counted as activity at start; five minutes on, only the
    // desktop can tell that nobody has touched anything since.
    ASSERT_TRUE(ticks(2));
    moveClockOn(301000);
    EXPECT_TRUE(waitUntil([&] { return read().Away == 1; }));
    idle("30");
    EXPECT_TRUE(waitUntil([&] { return read().Away == 0; }));
}

// A module that lacks "DLLUnhook" in the program folder.
class PopwardenIncompleteHook : public Popwarden {
  protected:
    void Configure() override {
        fs::copy_file(PW_INCOMPLETE_KEYHOOK, program / "PW_KeyHook.so");
        extraEnv.push_back("PW_TEST_HOOK_CALLS=" + (root / "calls").string());
    }
};

TEST_F(PopwardenIncompleteHook, IsRefusedWithTheWarningAndNeverCalled) {
    EXPECT_TRUE(waitUntil([&] {
        return logged("NOTICE|Failed to load the key hook module!|Popwarden could not load the key hook module, this "
                      "means that the BOSS key will *NOT* work and you can never be marked as 'away'!");
    }));
    EXPECT_FALSE(fs::exists(root / "calls"));
    ASSERT_TRUE(ticks(2));
    EXPECT_TRUE(alive());
}

} // namespace
