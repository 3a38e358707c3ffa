// The server client against the real popwarden-server: sharing round trip, update check,
// forum load and votes.

#include "net/ConnectionThread.h"
#include "net/Sharing.h"
#include "net/UpdateCheck.h"
#include "support/NetFakes.h"
#include "support/ServerProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

using namespace pw;
using pw::test::NetFixture;
using pw::test::RecordedNotice;
using pw::test::ServerBinary;

class ServerRoundTrip : public ::testing::Test, public NetFixture {
  protected:
    void SetUp() override {
        if (!std::filesystem::exists(ServerBinary())) GTEST_SKIP() << "popwarden-server is not built";
        database = dir.file("server.db");
    }
    void Admin(std::vector<std::string> args) { ASSERT_TRUE(pw::test::RunServerAdmin(database, std::move(args))); }
    void StartServer() {
        server = std::make_unique<pw::test::ServerProcess>(database);
        UseServer(server->Port());
    }
    void Blocking(std::uint8_t kind, const std::string& parameter) {
        ASSERT_TRUE(RunBlockingRequest(ctx, kind, parameter));
    }

    std::string database;
    std::unique_ptr<pw::test::ServerProcess> server;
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
