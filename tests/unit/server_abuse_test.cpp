// What one client used to be able to do to everyone else, replayed against the request handler
// and both stores: poisoning the shared blacklists, flooding the forum, deep reply chains, votes
// and writes from a whole IPv6 /64. Each is now refused or bounded while an honest client is
// served as before.

#include "server/AddressKey.h"
#include "server/PopwardenHandler.h"
#include "server/ServerStore.h"
#include "support/ServerReplies.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>

namespace pw::server {
namespace {

using pw::test::CountedLines;
using Lines = std::vector<std::string>;

class AbuseTest : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override { PW_SKIP_WITHOUT(db); }

    TPopwardenHandler& Handler(TContentLimits limits = {}) {
        handler = std::make_unique<TPopwardenHandler>(store, limits);
        return *handler;
    }
    Lines Counted(const Lines& lines, const std::string& peer) {
        return CountedLines(*handler->HandleRequest(lines, peer));
    }
    std::string Raw(const Lines& lines, const std::string& peer) { return *handler->HandleRequest(lines, peer); }
    // The forum text of the archive, decoded: ID, parent, ... per message.
    std::vector<std::vector<std::string>> Forum() {
        auto entries = pw::test::UnzipAll(pw::test::StreamBody(Raw({".VERO COMPLETE GET"}, "10.9.9.9")));
        return pw::test::DecodeFields(entries.at(0).second);
    }
    static Lines Post(std::int64_t parent, const std::string& body, const std::string& subject = "Subject") {
        return {"STORE MESSAGE", std::to_string(parent), "Poster", "1", "Average", subject, body, "EOF"};
    }

    pw::test::TestDatabase db{GetParam()};
    std::unique_ptr<TServerStore> opened = OpenServerStore(db.Available() ? db.Name() : db.Dir().file("unused.db"));
    TServerStore& store = *opened;
    std::unique_ptr<TPopwardenHandler> handler;
};

INSTANTIATE_TEST_SUITE_P(Stores, AbuseTest, ::testing::Values("sqlite", "postgres"), pw::test::BackendName);

// One upload of 8,000 URL items of 2,048 bytes used to be taken whole, and every downloader's
// list file grew past what the program reads.
TEST_P(AbuseTest, AnUploadFloodIsHeldToTheAddressesDayAndAnHonestUploaderIsServed) {
    Handler();
    Lines flood{"STORE REQUEST", "Mallory"};
    for (int i = 0; i < 8000; ++i) {
        std::string item = "*" + std::to_string(i) + "*";
        flood.push_back(item + std::string(2048 - item.size(), 'x'));
        flood.push_back("1");
    }
    flood.push_back(std::string(2049, 'y')); // one byte past the item limit
    flood.push_back("1");
    const Lines refused = Counted(flood, "198.51.100.7");
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0], "FAILED");
    EXPECT_NE(refused[1].find("at most 1000 new items (262144 bytes of text) a day"), std::string::npos) << refused[1];
    const auto stored = store.BlacklistItems().size();
    EXPECT_EQ(stored, 128u) << "256 KiB of 2 KiB items";

    // The same client again, also as an IPv4-mapped IPv6 address: nothing more today.
    for (const char* peer : {"198.51.100.7", "::ffff:198.51.100.7"})
        EXPECT_EQ(Counted(flood, peer)[0], "FAILED") << peer;
    EXPECT_EQ(store.BlacklistItems().size(), stored);

    // An honest client still uploads, and every downloader gets a bounded list.
    EXPECT_EQ(Counted({"STORE REQUEST", "Alice", "Casino Prize", "0", "*popunder.example*", "1"}, "203.0.113.5"),
              (Lines{"REQUEST BLACKLIST", "Thank you, Alice! The server received 2 items; 2 of them were new and have "
                                          "been added to the shared blacklists."}));
    const std::string download = Raw({"RETRIEVE REQUEST"}, "203.0.113.9");
    EXPECT_LT(download.size(), 300000u);
    const Lines items = CountedLines(download);
    EXPECT_EQ(items[items.size() - 4], "Casino Prize");
    EXPECT_EQ(items[items.size() - 2], "*popunder.example*");
}

TEST_P(AbuseTest, TheDayOfAnAddressCountsOnlyNewItemsAndEndsAfterADay) {
    TUploadRules rules;
    rules.PeerKey = AddressKey("2001:db8:7:7::1");
    rules.ItemsPerDay = 3;
    const double day = 46000.0;
    struct Step {
        std::vector<TBlacklistItem> items;
        double at;
        int added;
        bool overQuota;
        int leftOver;
    } steps[] = {
        {{{"a", 0}, {"b", 0}}, day, 2, false, 0},
        {{{"A", 0}, {"c", 1}, {"B", 0}, {"d", 1}, {"e", 1}}, day + 0.5, 1, true, 2}, // known ones cost nothing
        {{{"d", 1}}, day + 0.9, 0, true, 1},
        {{{"d", 1}, {"e", 1}}, day + 1.01, 2, false, 0}, // the first day is over
    };
    for (const Step& s : steps) {
        const TAddResult r = store.AddBlacklistItems(s.items, "u (2001:db8:7:7::1)", s.at, rules);
        EXPECT_EQ(r.Added, s.added) << s.at;
        EXPECT_EQ(r.OverQuota, s.overQuota) << s.at;
        EXPECT_EQ(r.LeftOver, s.leftOver) << s.at;
    }
    EXPECT_EQ(store.BlacklistItems().size(), 5u);

    // The text of all items together: an upload past it stores none of its items.
    rules.ItemsPerDay = -1;
    rules.PeerKey = "192.0.2.1";
    rules.TextLimit = 8;
    const TAddResult full = store.AddBlacklistItems({{"ff", 0}, {"gggg", 0}}, "u", day, rules);
    EXPECT_TRUE(full.OverLimit);
    EXPECT_TRUE(full.OverText);
    EXPECT_EQ(full.Added, 0);
    EXPECT_EQ(full.StoredBytes, 5);
    EXPECT_EQ(store.AddBlacklistItems({{"ff", 0}}, "u", day, rules).Added, 1);
    EXPECT_EQ(store.SharedTextBytes(), 7);

    TContentLimits small;
    small.SharedTextBytes = 7;
    Handler(small);
    EXPECT_EQ(Counted({"STORE REQUEST", "Zed", "more", "0"}, "192.0.2.2"),
              (Lines{"FAILED", "Sorry, Zed! The shared blacklists hold 7 bytes of text and may hold at most 7 bytes, "
                               "so the server could not store your items. Please try again later."}));
}

// About a thousand posts of 64 KiB used to unpack past what the program reads of the archive.
TEST_P(AbuseTest, AForumFloodIsHeldToThePostersDayAndTheForumsSize) {
    TContentLimits limits;
    limits.ForumTextBytes = 1 << 20;
    Handler(limits);
    const std::string big(65536, 'z');
    // One address: three such posts a day.
    std::vector<std::string> replies;
    for (int i = 0; i < 5; ++i)
        replies.push_back(Counted(Post(0, big), "2001:db8:1:1::" + std::to_string(i + 1)).at(1));
    EXPECT_EQ((Lines{replies.begin(), replies.begin() + 3}), (Lines{"OK", "OK", "OK"}));
    for (std::size_t i = 3; i < replies.size(); ++i)
        EXPECT_EQ(replies[i], "You have posted as much as one address may in a day (20 messages, 262144 bytes), so "
                              "your message was not stored. Please try again tomorrow.");

    // Many addresses: the forum fills up to its size and refuses the rest.
    int stored = 3, full = 0;
    for (int i = 0; i < 40; ++i) {
        const std::string reply = Counted(Post(0, big), "10.1." + std::to_string(i) + ".1").at(1);
        if (reply == "OK") ++stored;
        if (reply == "The forum is full, so your message was not stored. Please try again later.") ++full;
    }
    EXPECT_EQ(stored, 15) << "1 MiB of 64 KiB messages, the root message beside them";
    EXPECT_EQ(full, 40 - (stored - 3));
    EXPECT_LE(store.ForumTextBytes(), limits.ForumTextBytes);

    // Readers still get the whole forum, well within what the program unpacks.
    const auto forum = Forum();
    EXPECT_EQ(forum.size(), static_cast<std::size_t>(stored + 1));
    // A small message still fits once the administrator has made room.
    EXPECT_GT(store.RemoveMessage(std::stoll(forum[1][0])), 0);
    EXPECT_EQ(Counted(Post(0, "Thanks for the update!"), "203.0.113.5"), (Lines{"STORE MESSAGE", "OK"}));

    // Many small messages fill it by their number: the program's thread list has a row each.
    limits.ForumMessages = static_cast<std::int64_t>(store.Messages().size()) + 1;
    limits.ForumTextBytes = -1;
    Handler(limits);
    EXPECT_EQ(Counted(Post(0, "one more"), "203.0.113.6").at(1), "OK");
    EXPECT_EQ(Counted(Post(0, "and another"), "203.0.113.7").at(1),
              "The forum is full, so your message was not stored. Please try again later.");
}

// A chain of thousands of replies used to make the thread page grow with the square of its length.
TEST_P(AbuseTest, RepliesPastTheDepthLimitGoBesideTheDeepestMessage) {
    TContentLimits limits;
    limits.MaxReplyDepth = 4;
    Handler(limits);
    std::int64_t last = 0;
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(Counted(Post(last, "reply " + std::to_string(i)), "10.2.0." + std::to_string(i)).at(1), "OK");
        last = store.Messages().back().ID;
    }
    std::map<std::string, std::string> parentOf;
    for (const auto& m : Forum())
        parentOf[m[0]] = m[1];
    auto depth = [&](std::string id) {
        int d = 0;
        while (id != "0" && id != "1") {
            id = parentOf.at(id);
            ++d;
        }
        return d;
    };
    std::vector<int> depths;
    for (const auto& m : store.Messages())
        if (m.ID != TServerStore::RootMessageID) depths.push_back(depth(std::to_string(m.ID)));
    EXPECT_EQ(depths, (std::vector<int>{1, 2, 3, 4, 4, 4, 4, 4}));
    // The ones past the limit hang under the last message the limit allows.
    const auto messages = store.Messages();
    EXPECT_EQ(messages[5].ParentID, messages[3].ID);
    EXPECT_EQ(messages[8].ParentID, messages[3].ID);
}

// One vote per address let an IPv6 client vote without end: its /64 holds 2^64 addresses. The
// write limit and the poll requests count the same way.
TEST_P(AbuseTest, AnIPv6Slash64VotesOnceAndSharesOneWriteLimit) {
    TContentLimits slow;
    slow.Writes = {.Burst = 3, .PerMinute = 1};
    Handler(slow);
    const std::string poll = std::to_string(store.AddPoll("Best?", {"a", "b"}, 46000.0));
    struct Vote {
        const char* peer;
        bool counted;
    } votes[] = {
        {"2001:db8:aa:bb::1", true},        {"2001:db8:aa:bb:ffff:ffff:ffff:fffe", false},
        {"2001:db8:aa:bc::1", true},        {"10.3.0.1", true},
        {"::ffff:10.3.0.1", false},         {"10.3.0.2", true},
    };
    for (const Vote& v : votes)
        EXPECT_EQ(Counted({"VOTE", poll, "1"}, v.peer)[0] == "SUCCESS", v.counted) << v.peer;
    EXPECT_EQ(store.Polls()[0].Answers[0].Votes, 4);

    // Two writes of the burst went to the /64's votes above: one more, then the reply to wait.
    EXPECT_EQ(Counted({"REQUEST POLL", "Q?", "a", "b"}, "2001:db8:aa:bb::99")[0], "SUCCESS");
    const Lines later = Counted({"REQUEST POLL", "Q?", "a", "b"}, "2001:db8:aa:bb::100");
    EXPECT_EQ(later, (Lines{"FAILED", "The server could not process your request, please try again later."}));

    TContentLimits fewRequests;
    fewRequests.PollRequestsPerDay = 2;
    Handler(fewRequests);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(Counted({"REQUEST POLL", "Q?", "a", "b"}, "2001:db8:cc::" + std::to_string(i + 1))[0], "SUCCESS");
    EXPECT_EQ(Counted({"REQUEST POLL", "Q?", "a", "b"}, "2001:db8:cc::9"),
              (Lines{"FAILED", "You have requested as many polls as one address may in a day (2). Please try again "
                               "tomorrow."}));
    EXPECT_EQ(Counted({"REQUEST POLL", "Q?", "a", "b"}, "2001:db8:cd::9")[0], "SUCCESS");
}

TEST(AddressKey, AnIPv4AddressAloneAndAnIPv6AddressByItsSlash64) {
    const std::pair<const char*, const char*> cases[] = {
        {"192.0.2.1", "192.0.2.1"},
        {"::ffff:192.0.2.1", "192.0.2.1"},
        {"2001:db8:1:2:3:4:5:6", "2001:db8:1:2::/64"},
        {"2001:DB8:1:2::", "2001:db8:1:2::/64"},
        {"fe80::1%eth0", "fe80::/64"},
        {"::1", "::/64"},
        {"unknown", "unknown"},
        {"", ""},
    };
    for (const auto& [address, key] : cases)
        EXPECT_EQ(AddressKey(address), key) << address;
}

TEST(MessageDepths, FollowParentsWithoutRecursionAndSurviveBrokenTables) {
    using Pairs = std::vector<std::pair<std::int64_t, std::int64_t>>;
    using Depths = std::vector<std::pair<std::int64_t, int>>;
    struct Case {
        const char* name;
        Pairs parents;
        Depths depths;
    } cases[] = {
        {"root and threads", {{1, 0}, {2, 0}, {3, 1}, {4, 2}}, {{1, 0}, {2, 1}, {3, 1}, {4, 2}}},
        {"reply listed first", {{5, 4}, {4, 0}}, {{5, 2}, {4, 1}}},
        {"missing parent", {{7, 99}, {8, 7}}, {{7, 1}, {8, 2}}},
        {"loop", {{10, 11}, {11, 10}}, {{10, 2}, {11, 1}}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MessageDepths(c.parents), c.depths) << c.name;
    Pairs chain{{1, 0}};
    for (std::int64_t id = 2; id <= 200000; ++id)
        chain.emplace_back(id, id - 1);
    EXPECT_EQ(MessageDepths(chain).back(), (std::pair<std::int64_t, int>{200000, 199999}));
}

// A database from before the keys: votes cast from two addresses of one /64 both stay counted,
// a third from that /64 is refused; old replies get their depth.
TEST_P(AbuseTest, AnOlderDatabaseGetsKeysAndDepthsAtTheUpgrade) {
    if (GetParam() != "sqlite") GTEST_SKIP() << "a file of the second schema version is written with SQLite";
    const std::string path = db.Name();
    const auto poll = store.AddPoll("Q", {"a", "b"}, 1.0);
    EXPECT_EQ(store.AddVote(poll, 1, "2001:db8:5:5::1", "", 1.0), EVoteResult::Accepted);
    EXPECT_EQ(store.AddVote(poll, 2, "2001:db8:5:5::2", "", 1.0), EVoteResult::Accepted);
    std::int64_t parent = 0;
    for (int i = 0; i < 6; ++i) {
        TForumMessage m;
        m.ParentID = parent;
        m.Subject = m.Body = m.Author = "x";
        m.Peer = "10.4.0.1";
        parent = store.AddMessage(m);
    }
    opened.reset();
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    const char* back = "DROP INDEX blacklist_items_peer; DROP INDEX messages_peer; DROP INDEX poll_requests_peer;"
                       "ALTER TABLE blacklist_items DROP COLUMN peer_key; ALTER TABLE messages DROP COLUMN peer_key;"
                       "ALTER TABLE messages DROP COLUMN depth; ALTER TABLE poll_requests DROP COLUMN peer_key;"
                       "UPDATE schema_version SET version = 2;";
    ASSERT_EQ(sqlite3_exec(raw, back, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(raw);
    sqlite3_close(raw);

    auto reopened = OpenServerStore(path);
    EXPECT_EQ(reopened->SchemaVersion(), 3);
    EXPECT_EQ(reopened->Polls()[0].Answers[0].Votes + reopened->Polls()[0].Answers[1].Votes, 2);
    EXPECT_EQ(reopened->AddVote(poll, 1, AddressKey("2001:db8:5:5::3"), "", 2.0), EVoteResult::AlreadyVoted);
    TForumMessage reply;
    reply.ParentID = parent;
    reply.Subject = reply.Body = reply.Author = "deep";
    reply.Posted = 2.0;
    TPostRules rules;
    rules.MaxDepth = 4;
    const TPostResult r = reopened->PostMessage(reply, rules);
    ASSERT_EQ(r.Result, EPostResult::Stored);
    const auto messages = reopened->Messages();
    EXPECT_EQ(r.ParentID, messages[3].ID) << "beside the message at depth 4";
}

} // namespace
} // namespace pw::server
