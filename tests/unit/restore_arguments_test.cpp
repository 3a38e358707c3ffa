// What a restore hands a real browser: options read back from the browser's own process only,
// never from a process another user runs, and never from an address, and only an address with
// a web scheme, which no browser reads as an option.

#include "platform/WatchedBrowser.h"
#include "platform/linux/browsers/BrowserWindowPorts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <optional>
#include <thread>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

using namespace pw;
using Args = std::vector<std::string>;

TEST(RestoreArguments, OnlyAnAddressWithAWebSchemeIsHandedToTheBrowser) {
    const platform::TWatchedBrowser chromium{"Chromium", "chromium", "Chromium", " - Chromium", "chromium"};
    struct Case {
        const char* url;
        bool taken;
    } cases[] = {
        {"http://a.example/", true},
        {"HTTPS://a.example/x?y=1 --user-data-dir=/tmp/evil", true},
        {"file:///home/u/page.htm", true},
        {"ftp://files.example/", true},
        {"--user-data-dir=/tmp/evil", false},
        {"-P evil", false},
        {" http://a.example/", false},
        {"about:blank", false},
        {"javascript:alert(1)", false},
        {"data:text/html,<b>x</b>", false},
        {"chrome://settings", false},
        {"http://", false},
        {"(unknown)", false},
        {"", false},
    };
    for (const Case& c : cases) {
        const Args args = platform::NewWindowArguments(chromium, c.url, {"--user-data-dir=/home/u/c"});
        if (!c.taken) {
            EXPECT_TRUE(args.empty()) << c.url;
            continue;
        }
        EXPECT_EQ(args, (Args{"chromium", "--user-data-dir=/home/u/c", "--new-window", c.url}));
    }
}

// Chromium's process title joins its arguments with blanks, its switches first: an address
// opened with blanks in it could bring its own "--user-data-dir=" along.
TEST(RestoreArguments, NothingAfterAnAddressInAJoinedTitleIsTakenForAnOption) {
    const auto exists = [](const std::string& path) {
        return path == "/usr/lib/chromium/chromium" || path == "/home/u/My Profile" || path == "/p";
    };
    struct Case {
        const char* title;
        Args options;
    } cases[] = {
        {"/usr/lib/chromium/chromium http://e.example/ --user-data-dir=/tmp/evil", {}},
        {"/usr/lib/chromium/chromium --user-data-dir=/p http://e.example/ --user-data-dir=/tmp/evil --no-sandbox",
         {"--user-data-dir=/p"}},
        {"/usr/lib/chromium/chromium --no-sandbox http://e.example/ --profile-directory=Evil", {"--no-sandbox"}},
        {"/usr/lib/chromium/chromium --user-data-dir=/home/u/My Profile http://a/ --user-data-dir=/tmp/evil",
         {"--user-data-dir=/home/u/My Profile"}},
        {"/usr/lib/chromium/chromium --user-data-dir=/home/u/My Profile --no-sandbox",
         {"--user-data-dir=/home/u/My Profile", "--no-sandbox"}},
        {"/usr/lib/chromium/chromium --no-sandbox -- --user-data-dir=/tmp/evil", {"--no-sandbox"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::InstanceArguments(platform::SplitJoinedCommandLine(c.title, exists)), c.options)
            << c.title;
}

namespace {

struct Facts : platform::BrowserClientFacts {
    std::string instanceName(Hwnd) override { return {}; }
    bool isManagedClient(Hwnd) override { return false; }
    bool askToClose(Hwnd) override { return false; }
};

// A shell that waits, with a browser's profile option among its arguments; as another user
// when `uid` is given (the test runs as root then).
pid_t Start(std::optional<uid_t> uid) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (uid && (setgid(*uid) != 0 || setuid(*uid) != 0)) _exit(1);
    const char* argv[] = {"/bin/sh", "-c", "sleep 30; exit 0", "--user-data-dir=/home/u/c", nullptr};
    execve(argv[0], const_cast<char**>(argv), environ);
    _exit(1);
}

void Stop(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

} // namespace

// A window names its process itself (_NET_WM_PID): a program of another user could name one
// whose options a restore would then run.
TEST(RestoreArguments, OnlyTheUsersOwnProcessIsAskedForItsOptions) {
    Facts facts;
    const pid_t own = Start(std::nullopt);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(platform::InstanceArguments(facts.processArguments(ProcessId(own))), (Args{"--user-data-dir=/home/u/c"}));
    Stop(own);

    if (getuid() == 0) {
        const pid_t other = Start(65534);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(facts.processArguments(ProcessId(other)).empty());
        Stop(other);
    } else {
        EXPECT_TRUE(facts.processArguments(1).empty()) << "init runs as root";
    }
}
