// The key hook module loaded as the program loads it, each case on a display of its own (an
// Xvfb the case starts): keys pressed with XTest reach the main window's class on the message
// bus, and "DLLUnhook" comes back also when the display has gone or never had RECORD.

#include <gtest/gtest.h>

#include <cstring>

#include "platform/linux/bus/UnixMessageBus.h"
#include "system/KeyHookInterface.h"
#include "system/MainWindowMessages.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <malloc.h>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace pw {
namespace {

class KeyHookModule : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/pw-hook-e2e-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        root = tmpl;
        fs::create_directories(root / "run");
        fs::permissions(root / "run", fs::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
        std::ofstream(root / "settings.ini") << "[General]\r\nUse boss key=1\r\nBoss Key 1=1\r\nBoss Key 2=123\r\n";
        bus = std::make_unique<platform::UnixMessageBus>(); // reads XDG_RUNTIME_DIR as it is made
        registration = bus->listen(kMainWindowClass, [this](std::uint32_t m, std::uintptr_t, std::intptr_t) {
            std::lock_guard lock(mutex);
            if (m == wm::SmartKeysQuery) return std::intptr_t(1);
            received.push_back(m - pw::msg::WM_USER);
            changed.notify_all();
            return std::intptr_t(0);
        });
    }
    void TearDown() override {
        if (module) dlclose(module);
        registration.reset();
        stopServer();
        std::error_code ec;
        fs::remove_all(root, ec);
    }

    // An Xvfb on a free display; `extra` are further server arguments.
    void startServer(std::vector<std::string> extra) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        std::vector<std::string> args = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-nolisten", "tcp",
                                         "-screen", "0", "640x480x24"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        posix_spawn_file_actions_addopen(&fa, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        ASSERT_EQ(posix_spawnp(&server, "Xvfb", &fa, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&fa);
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb gave no display";
        setenv("DISPLAY", (":" + number).c_str(), 1);
    }
    void stopServer() {
        if (server <= 0) return;
        kill(server, SIGKILL);
        waitpid(server, nullptr, 0);
        server = -1;
    }

    // A new display, the module loaded and hooked with the test's settings.
    void startHooked() {
        startServer({});
        load();
        init(1, nullptr);
        setSettings((root / "settings.ini").c_str());
        hook(1);
    }

    void load() {
        module = dlopen(PW_KEYHOOK, RTLD_NOW | RTLD_LOCAL);
        ASSERT_TRUE(module) << dlerror();
        init = reinterpret_cast<keyhook::InitFn>(dlsym(module, keyhook::kInit));
        setSettings = reinterpret_cast<keyhook::SetSettingsFn>(dlsym(module, keyhook::kSetSettings));
        hook = reinterpret_cast<keyhook::HookFn>(dlsym(module, keyhook::kHook));
        unhook = reinterpret_cast<keyhook::UnhookFn>(dlsym(module, keyhook::kUnhook));
        watched = reinterpret_cast<keyhook::KeyboardWatchedFn>(dlsym(module, keyhook::kKeyboardWatched));
        ASSERT_TRUE(init && setSettings && hook && unhook && watched);
    }
    // "KeyboardWatched": whether it watches, and why not.
    std::pair<int, std::string> watching() {
        char why[256];
        std::memset(why, 'x', sizeof why);
        const int on = watched(why, sizeof why);
        return {on, std::string(why, strnlen(why, sizeof why))};
    }

    // Types `keys` (held in order, let go in reverse) on a connection of the test's own.
    void type(std::initializer_list<KeySym> keys) {
        Display* dpy = XOpenDisplay(nullptr);
        ASSERT_TRUE(dpy);
        std::vector<KeyCode> codes;
        for (KeySym k : keys) {
            codes.push_back(XKeysymToKeycode(dpy, k));
            XTestFakeKeyEvent(dpy, codes.back(), True, 0);
        }
        for (auto c = codes.rbegin(); c != codes.rend(); ++c)
            XTestFakeKeyEvent(dpy, *c, False, 0);
        XCloseDisplay(dpy);
    }

    std::vector<std::uint32_t> receivedAfter(std::size_t count) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 10s, [&] { return received.size() >= count; });
        return received;
    }

    // False when DLLUnhook has not come back after a generous wait (it hangs).
    bool unhookReturns() {
        auto done = std::make_shared<std::promise<void>>();
        auto returned = done->get_future();
        std::thread([fn = unhook, done] {
            fn();
            done->set_value();
        }).detach();
        return returned.wait_for(15s) == std::future_status::ready;
    }

    fs::path root;
    pid_t server = -1;
    std::unique_ptr<platform::UnixMessageBus> bus;
    std::unique_ptr<platform::MessageBus::Registration> registration;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::uint32_t> received;
    void* module = nullptr;
    keyhook::InitFn init = nullptr;
    keyhook::SetSettingsFn setSettings = nullptr;
    keyhook::HookFn hook = nullptr;
    keyhook::UnhookFn unhook = nullptr;
    keyhook::KeyboardWatchedFn watched = nullptr;
};

TEST_F(KeyHookModule, ReportsKeysFromTheWholeDisplayAndUnhooksAlsoWhenTheDisplayIsGone) {
    struct Case {
        const char* name;
        bool killServer;
    } cases[] = {{"display stays", false}, {"display killed", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        received.clear();
        startServer({});
        load();
        init(1, nullptr);
        setSettings((root / "settings.ini").c_str());
        hook(1);
        EXPECT_EQ(watching(), std::make_pair(1, std::string()));
        type({XK_Control_L, XK_F12});
        std::this_thread::sleep_for(600ms); // past the activity interval: the next key is activity again
        type({XK_Control_L, XK_Shift_L, XK_k});
        EXPECT_EQ(receivedAfter(4), (std::vector<std::uint32_t>{6, 3, 6, 12}));
        if (c.killServer) stopServer();
        EXPECT_TRUE(unhookReturns());
        dlclose(module);
        module = nullptr;
        stopServer();
    }
}

// A key given another meaning while the hook runs is read with its new meaning: here F11 made
// into F12, the boss key with CTRL.
TEST_F(KeyHookModule, FollowsKeyboardMappingChanges) {
    startHooked();
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_TRUE(dpy);
    const KeyCode control = XKeysymToKeycode(dpy, XK_Control_L), spare = XKeysymToKeycode(dpy, XK_F11);
    KeySym f12 = XK_F12;
    XChangeKeyboardMapping(dpy, spare, 1, &f12, 1);
    XSync(dpy, False);
    // The module learns of the change on a connection of its own, so it may come after a key.
    bool boss = false;
    for (int i = 0; i < 20 && !boss; ++i) {
        XTestFakeKeyEvent(dpy, control, True, 0);
        XTestFakeKeyEvent(dpy, spare, True, 0);
        XTestFakeKeyEvent(dpy, spare, False, 0);
        XTestFakeKeyEvent(dpy, control, False, 0);
        XSync(dpy, False);
        std::unique_lock lock(mutex);
        boss = changed.wait_for(lock, 500ms, [&] { return std::count(received.begin(), received.end(), 3u) > 0; });
    }
    XCloseDisplay(dpy);
    EXPECT_TRUE(boss);
    EXPECT_TRUE(unhookReturns());
}

// Every client is sent MappingNotify, the module's record connection too: its library kept each
// such event, about 80 bytes a keymap change, as long as the program ran.
TEST_F(KeyHookModule, KeymapChangesCostNoMemoryForGood) {
    startHooked();
    Display* dpy = XOpenDisplay(nullptr);
    ASSERT_TRUE(dpy);
    const KeyCode spare = XKeysymToKeycode(dpy, XK_F11);
    auto change = [&](int times) {
        for (int i = 0; i < times; ++i) {
            KeySym sym = i % 2 ? XK_F11 : XK_F10;
            XChangeKeyboardMapping(dpy, spare, 1, &sym, 1);
            if (i % 100 == 99) XSync(dpy, True); // the test's own connection keeps none either
        }
        XSync(dpy, True);
        // The module has read every change once a key typed after them has reached the bus.
        const std::size_t before = receivedAfter(0).size();
        type({XK_a});
        EXPECT_GT(receivedAfter(before + 1).size(), before);
        std::this_thread::sleep_for(200ms);
    };
    change(1000);
    const std::size_t held = mallinfo2().uordblks;
    change(20000);
    const long grown = long(mallinfo2().uordblks) - long(held);
    XCloseDisplay(dpy);
    EXPECT_LT(grown, 400000) << "bytes kept after 20,000 keymap changes";
    EXPECT_TRUE(unhookReturns());
}

TEST_F(KeyHookModule, DisplayWithoutRecordLeavesTheKeyboardUnwatchedAndStillUnhooks) {
    startServer({"-extension", "RECORD"});
    load();
    init(1, nullptr);
    setSettings((root / "settings.ini").c_str());
    hook(1);
    // The program asks, so it can tell the user.
    EXPECT_EQ(watching(), std::make_pair(0, std::string("The display has no RECORD extension")));
    EXPECT_TRUE(unhookReturns());
}

} // namespace
} // namespace pw
