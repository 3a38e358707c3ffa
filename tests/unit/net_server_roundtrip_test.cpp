// The server client against the real popwarden-server: sharing round trip, update check,
// forum load and votes.

#include "net/ConnectionThread.h"
#include "net/Sharing.h"
#include "net/UpdateCheck.h"
#include "core/BlexItems.h"
#include "support/NetFakes.h"
#include "support/ServerExchange.h"
#include "support/ServerProcess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

using namespace pw;
using pw::test::NetFixture;
using pw::test::RecordedNotice;
using pw::test::ServerBinary;

// Runs the client against a server process whose database lies in the test's own folder. Admin
// writes settings and polls into that database, and the tests call it before StartServer, so the
// process finds them when it starts.
class ServerRoundTrip : public ::testing::Test, public NetFixture {
  protected:
    void SetUp() override {
        // A skip in SetUp also keeps the test body from running, so no test goes on without a
        // server binary.
        if (!std::filesystem::exists(ServerBinary())) GTEST_SKIP() << "popwarden-server is not built";
        database = dir.file("server.db");
    }
    void Admin(std::vector<std::string> args) { ASSERT_TRUE(pw::test::RunServerAdmin(database, std::move(args))); }
    void StartServer(std::vector<std::string> options = {}) {
        server = std::make_unique<pw::test::ServerProcess>(database, std::move(options));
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
    // Differs from the uploaded caption only in letter case, so the download must take it for the
    // same item and add nothing. The URL list is left empty to show that a missing item does come
    // back.
    captions.Add("POP-UP PRIZE", 0, 1.0, true, false);
    actnDownloadBlackListExecute(ctx);
    ASSERT_TRUE(window.PumpUntilIdle());
    EXPECT_TRUE(RequestSucceeded);
    EXPECT_EQ(captions.Count(), 1);
    ASSERT_EQ(urls.Count(), 1);
    EXPECT_EQ(urls.Items(0).Caption(), "*ads.example*");
    EXPECT_EQ(window.Shown.back().Title, "Blacklist download succeeded");
}

namespace {
// Sends raw request bytes the way another client could, and waits for the server to close.
void SendRaw(int port, const std::string& bytes) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // A blocking send returns once all bytes are handed over, so even the 16 MB of PoisonUpload
    // are expected to go in one call.
    ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    char buf[512];
    // The replies are thrown away. The loop ends when recv returns 0 because the server has
    // closed, or a negative value on an error.
    while (::recv(fd, buf, sizeof buf, 0) > 0) {
    }
    ::close(fd);
}
} // namespace

TEST_F(ServerRoundTrip, ItemsHoldingLineBreaksNeverReachADownload) {
    StartServer();
    // Fourteen lines: the verb, a name and six pairs of an item and 0 for a caption or 1 for a
    // URL. LF ends a line, so a CR inside, at the start or doubled at the end stays in the item.
    // The explicit length of 11 keeps the zero byte, where a plain literal would stop. Only the
    // first and last pair may come back.
    SendRaw(server->Port(), std::string("14\nSTORE REQUEST\nother\ngood one\n0\nmid\rdle\n1\n\rstart\n0\nend\r\r\n1\n") +
                                std::string("nul\0byte\n0\n", 11) + "*good url*\n1\n");
    actnDownloadBlackListExecute(ctx);
    ASSERT_TRUE(window.PumpUntilIdle());
    EXPECT_TRUE(RequestSucceeded);
    ASSERT_EQ(captions.Count(), 1);
    EXPECT_EQ(captions.Items(0).Caption(), "good one");
    ASSERT_EQ(urls.Count(), 1);
    EXPECT_EQ(urls.Items(0).Caption(), "*good url*");
    EXPECT_EQ(window.Shown.back().Title, "Blacklist download succeeded");
}

TEST_F(ServerRoundTrip, AnUploadPastTheServersLimitIsRefusedAndStaysToBeSent) {
    Admin({"set-item-limit", "1"});
    StartServer();
    settings.SetUploadedOnce(true);
    // One item in each list: they pass a limit of 1 only when both lists are counted together.
    // Neither may be flagged after the refusal, or it would not be sent again.
    captions.Add("first", 0, 1.0, true, false);
    urls.Add("*second*", 0, 1.0, true, false);
    actnUploadBlacklistExecute(ctx);
    ASSERT_TRUE(window.PumpUntilIdle());
    ASSERT_FALSE(window.Shown.empty());
    EXPECT_EQ(window.Shown.back().Title, "Upload of blacklists refused!");
    EXPECT_NE(window.Shown.back().Text.find("may hold at most 1"), std::string::npos) << window.Shown.back().Text;
    EXPECT_FALSE(captions.Items(0).Uploaded());
    EXPECT_FALSE(urls.Items(0).Uploaded());
}

TEST_F(ServerRoundTrip, TheUpdateCheckFindsTheServersVersion) {
    dir.write("page.htm", "<html>new</html>\n");
    Admin({"set-version", "1.60", dir.file("page.htm")});
    StartServer();
    actnCheckUpdatesExecute(ctx);
    ASSERT_TRUE(window.PumpUntilIdle());
    ASSERT_EQ(window.Shown.size(), 1u);
    EXPECT_EQ(window.Shown[0].Title, "Update information");
    // The stored reply starts with the version line, 6 bytes with its line break, and the page
    // follows it.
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

    // Poll number, chosen answer and reason. The poll added above is the first in a new database,
    // so its number is 1.
    Blocking(kKindVote, "1\r\n1\r\nIt is fast");
    EXPECT_TRUE(RequestSucceeded);
    EXPECT_TRUE(VoteAccepted);
    Blocking(kKindVote, "1\r\n2\r\nChanged my mind");
    // The request itself went well, so only VoteAccepted tells that the second vote did not count.
    // Choosing another answer does not make it a new vote.
    EXPECT_TRUE(RequestSucceeded);
    EXPECT_FALSE(VoteAccepted);
    EXPECT_EQ(window.Shown.back().Text.substr(0, 14), "You've already");
}

namespace {
// One upload of 8,000 URL items of 2 KiB, as a hostile client sent it.
std::string PoisonUpload() {
    // 16002 lines: the verb, the name and two for each of the 8000 items.
    std::string request = "16002\nSTORE REQUEST\nMallory\n";
    for (int i = 0; i < 8000; ++i) {
        // The running number makes every item different, so none can be dropped as a duplicate;
        // the padding then brings each to 2048 characters.
        const std::string item = "*" + std::to_string(i) + "*";
        request += item + std::string(2048 - item.size(), 'x') + "\n1\n";
    }
    return request;
}
} // namespace

// Such an upload used to reach every downloader, whose URL blacklist then grew past what the
// program reads: at the next start no list loaded and the first browser window crashed it.
TEST_F(ServerRoundTrip, APoisonedListCannotCostTheProgramItsLists) {
    struct Case {
        const char* name;
        std::vector<std::string> options;
        // Besides being a bound, this value names the database and picks the start folder, so it
        // must differ from case to case.
        std::size_t storedAtMost;
    } cases[] = {
        {"quotas on (the default)", {}, 128},
        {"a server without quotas", {"--upload-items-per-day", "-1", "--upload-bytes-per-day", "-1"}, 8000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stops the earlier server first; StartServer alone would start the new process before
        // ending the old one.
        server.reset();
        database = dir.file(std::string("server-") + std::to_string(c.storedAtMost) + ".db");
        StartServer(c.options);
        SendRaw(server->Port(), PoisonUpload());
        captions.Clear();
        urls.Clear();
        // The user's own item has to survive the merge and stay in first place. It is also the 1
        // added to the bound on the count below.
        urls.Add("*my own.example*", 3, 45000.0, true, true);
        window.Shown.clear();
        actnDownloadBlackListExecute(ctx);
        ASSERT_TRUE(window.PumpUntilIdle());
        EXPECT_TRUE(RequestSucceeded);
        ASSERT_FALSE(window.Shown.empty());
        EXPECT_EQ(window.Shown.back().Title, "Blacklist download succeeded");
        EXPECT_LE(static_cast<std::size_t>(urls.Count()), c.storedAtMost + 1);
        // In the second case the server may hand out all 8000 items, so the bound on the count
        // holds little back. The client itself has to keep the list's file within this budget.
        EXPECT_LE(urls.FileBytes(), kMergeFileBudget);
        EXPECT_EQ(urls.Items(0).Caption(), "*my own.example*");

        // The next start reads every list whole.
        const std::string folder = dir.file(std::string("start-") + (c.storedAtMost == 128 ? "a" : "b") + "/");
        std::filesystem::create_directories(folder);
        // Saved under the name from which CreateBlexLists loads the URL blacklist. The other three
        // lists have no file in this new folder, and that must not make them held.
        urls.SaveAs(folder + "BlackURLs.ini");
        TBlexLists lists = CreateBlexLists(folder);
        for (TBLEXItems* list : {lists.CaptionBlacklist.get(), lists.URLBlacklist.get(),
                                 lists.CaptionExclusionlist.get(), lists.URLExclusionlist.get()})
            EXPECT_FALSE(list->Held()) << list->HeldReason();
        EXPECT_EQ(lists.URLBlacklist->Count(), urls.Count());
    }
}

TEST_F(ServerRoundTrip, AnUploadPastTheAddressesDayIsRefusedAndStaysToBeSent) {
    StartServer({"--upload-items-per-day", "2"});
    settings.SetUploadedOnce(true);
    for (const char* item : {"first", "second", "third"})
        captions.Add(item, 0, 1.0, true, false);
    // The server keeps the first two items, but the client is told of a refusal and flags none of
    // the three. The second round therefore sends them all again: the notice must be the same, and
    // the download below must not show the stored two twice.
    for (int attempt = 0; attempt < 2; ++attempt) {
        actnUploadBlacklistExecute(ctx);
        ASSERT_TRUE(window.PumpUntilIdle());
        ASSERT_FALSE(window.Shown.empty());
        EXPECT_EQ(window.Shown.back().Title, "Upload of blacklists refused!");
        EXPECT_NE(window.Shown.back().Text.find("One address may add at most 2 new items"), std::string::npos)
            << window.Shown.back().Text;
        for (int i = 0; i < captions.Count(); ++i)
            EXPECT_FALSE(captions.Items(i).Uploaded()) << "kept to be sent another day";
    }
    captions.Clear();
    actnDownloadBlackListExecute(ctx);
    ASSERT_TRUE(window.PumpUntilIdle());
    ASSERT_EQ(captions.Count(), 2);
    EXPECT_EQ(captions.Items(1).Caption(), "second");
}

// About a thousand posts of 64 KiB used to make the forum archive unpack past what the program
// reads: no client could open the forum any more.
TEST_F(ServerRoundTrip, TheForumStaysReadableWhenAFloodFillsIt) {
    // The forum may grow to 1 MiB, while -1 lifts the daily limits, so the forum's size is what
    // stops the posts.
    StartServer({"--max-forum-bytes", "1048576", "--posts-per-day", "-1", "--post-bytes-per-day", "-1",
                 "--write-burst", "1000"});
    const std::string post = pw::test::Frame({"STORE MESSAGE", "0", "Mallory", "1", "Average", "Flood",
                                              std::string(65536, 'z'), "EOF"});
    std::string last;
    // 40 posts of 65536 bytes make 2.5 MiB, well past the limit, so the last one is sure to meet a
    // full forum.
    for (int i = 0; i < 40; ++i)
        last = pw::test::Exchange(server->Port(), post);
    EXPECT_EQ(last, "2\r\nSTORE MESSAGE\r\nThe forum is full, so your message was not stored. Please try again "
                    "later.\r\n");
    Blocking(kKindVeroGet, "");
    EXPECT_TRUE(RequestSucceeded);
    ASSERT_NE(vero.Forum, "UNKNOWN");
    // Fifteen posts take 983040 bytes; a sixteenth would reach 1048576 with its text alone and
    // leave no room for its other fields. The bounds allow for the text around the posts.
    EXPECT_LE(vero.Forum.size(), 1100000u);
    EXPECT_GT(vero.Forum.size(), 900000u);
    // What is left of the forum's room still takes an ordinary message.
    Blocking(kKindStoreMessage, "STORE MESSAGE\r\n0\r\nAlice\r\n1\r\nLow\r\nHello\r\nA small one\r\nEOF");
    EXPECT_TRUE(RequestSucceeded);
}
