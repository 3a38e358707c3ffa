// The server client against the real popwarden-server: sharing round trip, update check,
// forum load and votes.

#include "net/ConnectionThread.h"
#include "net/Sharing.h"
#include "net/UpdateCheck.h"
#include "support/NetFakes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

extern char** environ;

using namespace pw;
using pw::test::NetFixture;
using pw::test::RecordedNotice;

namespace {

std::string ServerBinary() {
    auto exe = std::filesystem::read_symlink("/proc/self/exe");
    return (exe.parent_path().parent_path() / "bin" / "popwarden-server").string();
}

// Runs the program with `args`; its standard output goes to `outFd` when given. Returns the pid.
pid_t Spawn(std::vector<std::string> args, int outFd) {
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

} // namespace

class ServerRoundTrip : public ::testing::Test, public NetFixture {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(ServerBinary())) GTEST_SKIP() << "popwarden-server is not built";
        database = dir.file("server.db");
    }
    void TearDown() override {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    void Admin(std::vector<std::string> args) {
        args.insert(args.begin(), {ServerBinary(), "admin", "--database", database});
        pid_t p = Spawn(args, -1);
        ASSERT_GT(p, 0);
        int status = 0;
        waitpid(p, &status, 0);
        ASSERT_EQ(status, 0);
    }
    void StartServer() {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid = Spawn({ServerBinary(), "--port", "0", "--database", database}, fds[1]);
        close(fds[1]);
        ASSERT_GT(pid, 0);
        std::string line;
        pollfd p{fds[0], POLLIN, 0};
        while (line.find('\n') == std::string::npos && poll(&p, 1, 10000) > 0) {
            char buf[256];
            ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            line.append(buf, static_cast<std::size_t>(n));
        }
        close(fds[0]);
        const std::string prefix = "listening on 127.0.0.1:";
        ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
        UseServer(std::stoi(line.substr(prefix.size())));
    }
    void Blocking(std::uint8_t kind, const std::string& parameter) {
        ASSERT_TRUE(RunBlockingRequest(ctx, kind, parameter));
    }

    std::string database;
    pid_t pid = -1;
};

TEST_F(ServerRoundTrip, UploadedItemsComeBackWithADownload) {
    StartServer();
    settings.SetUploadedOnce(true);
    captions.Add("Pop-up Prize", 0, 1.0, true, false);
    urls.Add("*ads.example*", 0, 1.0, true, false);
    actnUploadBlacklistExecute(ctx);
    ASSERT_TRUE(window.PumpUntilIdle());
    ASSERT_FALSE(window.Shown.empty());
    EXPECT_EQ(window.Shown.back().Title, "Request blacklist addition result");
    EXPECT_TRUE(captions.Items(0).Uploaded());
    EXPECT_TRUE(urls.Items(0).Uploaded());

    captions.Clear();
    urls.Clear();
    captions.Add("POP-UP PRIZE", 0, 1.0, true, false);
    actnDownloadBlackListExecute(ctx);
    ASSERT_TRUE(window.PumpUntilIdle());
    EXPECT_TRUE(RequestSucceeded);
    EXPECT_EQ(captions.Count(), 1);
    ASSERT_EQ(urls.Count(), 1);
    EXPECT_EQ(urls.Items(0).Caption(), "*ads.example*");
    EXPECT_EQ(window.Shown.back().Title, "Blacklist download succeeded");
}

TEST_F(ServerRoundTrip, TheUpdateCheckFindsTheServersVersion) {
    dir.write("page.htm", "<html>new</html>\n");
    Admin({"set-version", "1.60", dir.file("page.htm")});
    StartServer();
    actnCheckUpdatesExecute(ctx);
    ASSERT_TRUE(window.PumpUntilIdle());
    ASSERT_EQ(window.Shown.size(), 1u);
    EXPECT_EQ(window.Shown[0].Title, "Update information");
    EXPECT_EQ(dir.read(kVersionInfoFile).substr(0, 6), "1.60\r\n");
    auto page = PrepareUpdateInfo(ProgramFolder());
    EXPECT_EQ(page.Caption, "Popwarden [Update information for version 1.60]");
    FinishUpdateInfo(ProgramFolder());
}

TEST_F(ServerRoundTrip, TheForumLoadsAndASecondVoteIsRefused) {
    Admin({"add-poll", "Which browser?", "This", "That"});
    StartServer();
    Blocking(kKindVeroGet, "");
    EXPECT_TRUE(RequestSucceeded);
    EXPECT_NE(vero.Forum, "UNKNOWN");
    EXPECT_NE(vero.Polls.find("Which browser?"), std::string::npos);
    EXPECT_NE(vero.Votes, "UNKNOWN");

    Blocking(kKindVote, "1\r\n1\r\nIt is fast");
    EXPECT_TRUE(RequestSucceeded);
    EXPECT_TRUE(VoteAccepted);
    Blocking(kKindVote, "1\r\n2\r\nChanged my mind");
    EXPECT_TRUE(RequestSucceeded);
    EXPECT_FALSE(VoteAccepted);
    EXPECT_EQ(window.Shown.back().Text.substr(0, 14), "You've already");
}
