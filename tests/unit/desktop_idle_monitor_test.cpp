// The desktop's idle time through its idle services, on a private session bus (a real
// dbus-daemon) where tests/support/idle_service.py plays GNOME's or KDE's service.

#include "platform/linux/session/DesktopIdleMonitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Handed to posix_spawn, so the service inherits the bus address that SetUp puts in the
// environment.
extern char** environ;

// Under the sanitizers: the desktop bus library keeps a buffer to the end; that is not ours to report.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\n";
}

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using pw::platform::DesktopIdleMonitor;

namespace {

constexpr const char* kMutter = "org.gnome.Mutter.IdleMonitor";
constexpr const char* kScreenSaver = "org.freedesktop.ScreenSaver";

// The condition is tried before the clock is read, so one that already holds returns at once. It
// is polled every 20 ms, and the result is false once the limit has passed.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A private session bus and the services a case asks for, each answering from a file.
class IdleServices : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/pw-idle-XXXXXX";
        ASSERT_TRUE(mkdtemp(tmpl));
        dir = tmpl;
        // The daemon forks away after printing, so pclose does not wait for it to end. The first
        // line is its address and the second its process ID, which TearDown needs to stop it.
        FILE* p = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
        ASSERT_TRUE(p) << "dbus-daemon";
        char line[512] = {};
        if (std::fgets(line, sizeof line, p)) address = line;
        if (std::fgets(line, sizeof line, p)) busPid = std::atoi(line);
        pclose(p);
        while (!address.empty() && (address.back() == '\n' || address.back() == '\r'))
            address.pop_back();
        // popen starts a shell and succeeds even when the daemon is not installed, so its absence
        // shows here as empty output. The skip leaves out the test body, but TearDown still runs.
        if (address.empty() || busPid <= 0) GTEST_SKIP() << "no dbus-daemon here";
        setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    }

    void TearDown() override {
        stopService();
        if (busPid > 0) kill(busPid, SIGTERM);
        std::error_code ec;
        fs::remove_all(dir, ec);
    }

    void answer(const std::string& name, const std::string& what) {
        std::ofstream(dir / name, std::ios::trunc) << what << "\n";
    }

    // Owns the names (each answering from its file) and waits until they are on the bus.
    void startService(const std::vector<std::string>& names) {
        std::vector<std::string> args{"/usr/bin/python3", PW_SOURCE_DIR "/tests/support/idle_service.py"};
        for (const auto& n : names)
            args.push_back(n + "=" + (dir / n).string());
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        int out[2];
        ASSERT_EQ(pipe(out), 0);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        ASSERT_EQ(posix_spawn(&servicePid, argv[0], &fa, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&fa);
        // With the parent's copy of the write end closed, a service that dies before printing
        // gives end of file; otherwise the read below would block for good.
        close(out[1]);
        FILE* f = fdopen(out[0], "r");
        char line[64] = {};
        const bool ready = std::fgets(line, sizeof line, f) && std::string(line) == "ready\n";
        fclose(f);
        ASSERT_TRUE(ready) << "the idle service did not start";
    }

    void stopService() {
        // A second call does nothing, which matters because a case and TearDown both call this.
        // The check also keeps -1 away from kill, which would signal every process the user may
        // signal.
        if (servicePid <= 0) return;
        kill(servicePid, SIGTERM);
        // Waiting also reaps the child; once it has ended, its bus connection is closed and its
        // names are free for the next case.
        waitpid(servicePid, nullptr, 0);
        servicePid = -1;
    }

    static DesktopIdleMonitor::Options quick() {
        DesktopIdleMonitor::Options o;
        o.askEvery = 50ms;
        o.callLimit = 300ms;
        o.retryBus = 200ms;
        return o;
    }

    fs::path dir;
    std::string address;
    pid_t busPid = -1;
    pid_t servicePid = -1;
};

TEST_F(IdleServices, TheServiceOfTheDesktopAnswersAndIsFollowed) {
    // 8589934592 is 2^33, whose low 32 bits are zero: wrapping would give 0, while cutting gives
    // 4294967295.
    struct Case {
        const char* desktop;
        std::vector<std::pair<std::string, std::string>> services; // name, first answer
        const char* source;
        std::uint32_t first;
    } cases[] = {
        {"GNOME: Mutter's idle monitor, its shell's ScreenSaver says nothing", {{kMutter, "1234"}, {kScreenSaver, "error"}},
         kMutter, 1234},
        {"KDE: ScreenSaver", {{kScreenSaver, "4321"}}, kScreenSaver, 4321},
        {"a 64-bit idle time is cut, not wrapped", {{kMutter, "8589934592"}}, kMutter, 0xFFFFFFFFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desktop);
        std::vector<std::string> names;
        for (const auto& [name, what] : c.services) {
            answer(name, what);
            names.push_back(name);
        }
        startService(names);
        DesktopIdleMonitor monitor(quick());
        EXPECT_TRUE(waitUntil([&] { return monitor.idleMs() == std::optional<std::uint32_t>(c.first); }))
            << (monitor.idleMs() ? std::to_string(*monitor.idleMs()) : "none");
        EXPECT_EQ(monitor.source(), c.source);
        // The user went on doing nothing, then came back.
        for (const char* later : {"400000", "20"}) {
            // The service runs on while its file is rewritten. The second value is lower than the
            // first, so the monitor must follow a fall as well as a rise.
            answer(c.source, later);
            EXPECT_TRUE(waitUntil([&] { return monitor.idleMs() == std::optional<std::uint32_t>(std::stoul(later)); }))
                << later;
        }
        stopService();
        // No answer must be an empty optional, not the last value or 0, which would mean a user
        // active just now.
        EXPECT_TRUE(waitUntil([&] { return !monitor.idleMs().has_value(); })) << "a service gone still answers";
        EXPECT_EQ(monitor.source(), "");
    }
}

TEST_F(IdleServices, NoServiceOrOneThatHangsOrFailsIsNoAnswer) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> services;
    } cases[] = {
        {"nothing on the bus (sway)", {}},
        {"a service that never answers", {{kScreenSaver, "hang"}}},
        {"both answer errors", {{kScreenSaver, "error"}, {kMutter, "error"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> names;
        for (const auto& [name, what] : c.services) {
            answer(name, what);
            names.push_back(name);
        }
        if (!names.empty()) startService(names);
        {
            DesktopIdleMonitor monitor(quick());
            // Several rounds of asking, each bounded by the call limit.
            for (int i = 0; i < 20; ++i) {
                // Twenty rounds of 50 ms take at least a second, more than three call limits of
                // 300 ms, so a hanging call has time to expire while the value is watched.
                EXPECT_FALSE(monitor.idleMs().has_value());
                std::this_thread::sleep_for(50ms);
            }
        } // and it lets go of a service that hangs
        // Stopped after the monitor is gone, so its destructor runs with the hanging service still
        // there.
        stopService();
    }
}

TEST_F(IdleServices, WithoutASessionBusNothingIsStartedAndNothingAnswers) {
    // SetUp has set the address, so it must be taken away here, before the monitor is made; the
    // next SetUp sets it again.
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1); // no "bus" socket in it
    DesktopIdleMonitor monitor(quick());
    // Ten rounds of 50 ms span the 200 ms bus retry period twice.
    for (int i = 0; i < 10; ++i) {
        EXPECT_FALSE(monitor.idleMs().has_value());
        std::this_thread::sleep_for(50ms);
    }
}

} // namespace
