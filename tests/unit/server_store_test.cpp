#include "server/AdminCommand.h"
#include "server/ServerStore.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"
#include "server/PgStore.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <sstream>

namespace pw::server {
namespace {

class StoreTest : public ::testing::TestWithParam<std::string> {
  protected:
    void SetUp() override { PW_SKIP_WITHOUT(db); }
    std::unique_ptr<TServerStore> Open() { return OpenServerStore(path); }
    int Admin(std::vector<std::string> args, std::string* out = nullptr, const std::string& input = "") {
        args.insert(args.begin(), {"--database", path});
        std::istringstream in(input);
        std::ostringstream o, e;
        int rc = RunAdmin(args, "unused.db", in, o, e);
        if (out) *out = o.str();
        return rc;
    }

    pw::test::TestDatabase db{GetParam()};
    std::string path = db.Name();
};

INSTANTIATE_TEST_SUITE_P(Stores, StoreTest, ::testing::Values("sqlite", "postgres"), pw::test::BackendName);

TEST_P(StoreTest, EverythingSurvivesReopening) {
    {
        auto store = Open();
    TServerStore& s = *store;
        EXPECT_EQ(s.AddBlacklistItems({{"Ad", 0}, {"ad", 0}, {"AD", 1}, {"Ad'); DROP TABLE messages;--", 0}}, "u", 1.0).Added,
                  3);
        TForumMessage m;
        m.Subject = "S";
        m.Body = "B";
        m.Author = "A";
        s.AddMessage(m);
        auto poll = s.AddPoll("Q", {"a", "b"}, 2.0);
        EXPECT_EQ(s.AddVote(poll, 1, "1.2.3.4", "", 3.0), EVoteResult::Accepted);
        s.AddPollRequest("Q2", {"x", "y"}, "1.2.3.4", 4.0);
        s.SetInfo(InfoVersion, "1.60");
    }
    auto store = Open();
    TServerStore& s = *store;
    EXPECT_TRUE(s.IntegrityOk());
    EXPECT_EQ(s.BlacklistItems().size(), 3u);
    EXPECT_EQ(s.Messages().size(), 2u);
    ASSERT_EQ(s.Polls().size(), 1u);
    EXPECT_EQ(s.Polls()[0].Answers[0].Votes, 1);
    EXPECT_EQ(s.PollRequests().size(), 1u);
    EXPECT_EQ(s.Info(InfoVersion), "1.60");
}

TEST_P(StoreTest, VotesAreCountedOncePerAddress) {
    auto store = Open();
    TServerStore& s = *store;
    auto p1 = s.AddPoll("Q1", {"a", "b"}, 1.0);
    auto p2 = s.AddPoll("Q2", {"a", "b"}, 1.0);
    EXPECT_EQ(s.AddVote(p1, 1, "10.0.0.1", "", 1.0), EVoteResult::Accepted);
    EXPECT_EQ(s.AddVote(p1, 2, "10.0.0.1", "", 1.0), EVoteResult::AlreadyVoted);
    EXPECT_EQ(s.AddVote(p2, 2, "10.0.0.1", "", 1.0), EVoteResult::Accepted) << "another poll";
    EXPECT_EQ(s.AddVote(p1, 2, "10.0.0.2", "", 1.0), EVoteResult::Accepted) << "another address";
    EXPECT_EQ(s.AddVote(p1, 3, "10.0.0.3", "", 1.0), EVoteResult::UnknownAnswer);
    EXPECT_EQ(s.AddVote(p2 + 10, 1, "10.0.0.3", "", 1.0), EVoteResult::UnknownPoll);
    auto polls = s.Polls();
    EXPECT_EQ(polls[0].Answers[0].Votes, 1);
    EXPECT_EQ(polls[0].Answers[1].Votes, 1);
    EXPECT_TRUE(s.RemovePoll(p1));
    EXPECT_EQ(s.AddVote(p1, 1, "10.0.0.9", "", 1.0), EVoteResult::UnknownPoll);
}

TEST_P(StoreTest, RemovingAMessageTakesItsRepliesButNeverTheRoot) {
    auto store = Open();
    TServerStore& s = *store;
    auto add = [&](std::int64_t parent) {
        TForumMessage m;
        m.ParentID = parent;
        m.Subject = m.Body = m.Author = "x";
        return s.AddMessage(m);
    };
    auto thread = add(0);
    auto reply = add(thread);
    add(reply);
    auto other = add(0);
    EXPECT_EQ(s.RemoveMessage(TServerStore::RootMessageID), 0);
    EXPECT_EQ(s.RemoveMessage(thread), 3);
    auto left = s.Messages();
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].ID, TServerStore::RootMessageID);
    EXPECT_EQ(left[1].ID, other);
}

TEST_P(StoreTest, AdminCommands) {
    std::string out;
    EXPECT_EQ(Admin({"--help"}, &out), 0);
    for (const char* command : {"set-version", "set-message", "approve-poll", "add-poll", "remove-item",
                                "remove-message", "list-poll-requests"})
        EXPECT_NE(out.find(command), std::string::npos) << command;

    EXPECT_EQ(Admin({"set-version", "1.70", "-"}, nullptr, "<html>\nPage\n</html>\n"), 0);
    EXPECT_EQ(Admin({"set-message", "Hello there"}), 0);
    EXPECT_EQ(Admin({"set-message", "two\nlines"}), 2);
    EXPECT_EQ(Admin({"add-poll", "Q?", "yes"}), 2) << "a poll needs two answers";
    EXPECT_EQ(Admin({"add-poll", "Q?", "yes", "no"}, &out), 0);
    EXPECT_EQ(Admin({"approve-poll", "1"}), 1) << "no such request";
    EXPECT_EQ(Admin({"approve-poll", "x"}), 2);
    EXPECT_EQ(Admin({"frobnicate"}), 2);
    {
        auto store = Open();
    TServerStore& s = *store;
        EXPECT_EQ(s.Info(InfoVersion), "1.70");
        EXPECT_EQ(s.Info(InfoUpdatePage), "<html>\nPage\n</html>\n");
        EXPECT_EQ(s.Info(InfoServerMessage), "Hello there");
        EXPECT_EQ(s.Polls().size(), 1u);
        s.AddPollRequest("Q2?", {"a", "b"}, "p", 1.0);
        s.AddPollRequest("Q3?", {"a", "b"}, "p", 1.0);
        s.AddBlacklistItems({{"Popup", 0}}, "u", 1.0);
    }
    EXPECT_EQ(Admin({"list-poll-requests"}, &out), 0);
    EXPECT_NE(out.find("Q2?"), std::string::npos);
    EXPECT_EQ(Admin({"approve-poll", "1"}), 0);
    EXPECT_EQ(Admin({"reject-poll", "2"}), 0);
    EXPECT_EQ(Admin({"remove-item", "0", "POPUP"}), 0);
    EXPECT_EQ(Admin({"remove-item", "0", "POPUP"}), 1);
    EXPECT_EQ(Admin({"remove-message", "1"}), 1) << "the root stays";
    auto store = Open();
    TServerStore& s = *store;
    EXPECT_EQ(s.Polls().size(), 2u);
    EXPECT_TRUE(s.PollRequests().empty());
    EXPECT_TRUE(s.BlacklistItems().empty());
}

// A file from before the cleaning: items holding CR, LF or NUL, as an older server stored them.
TEST_P(StoreTest, ItemsWithLineBreaksStoredEarlierAreCleanedAtTheUpgrade) {
    if (GetParam() != "sqlite") GTEST_SKIP() << "a file of the first schema version is written with SQLite";
    { auto s = Open(); }
    struct Case {
        std::string stored;
        int type;
        std::string after; // empty: removed
    } cases[] = {
        {"mid\rdle", 0, "mid dle"},
        {"\rstart", 0, "start"},
        {"end\r", 1, "end"},
        {std::string("nul\0byte", 8), 0, "nul byte"},
        {"two\r\nlines", 1, "two  lines"},
        {"\r\n", 0, ""},
        {"Kept\r", 0, ""}, // equal to the stored "kept" once cleaned
    };
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "INSERT INTO blacklist_items(text, type, uploader, uploaded) VALUES('kept', 0, 'u', 1)", nullptr,
                 nullptr, nullptr);
    for (const Case& c : cases) {
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO blacklist_items(text, type, uploader, uploaded) VALUES(?1, ?2, 'u', 1)",
                           -1, &st, nullptr);
        sqlite3_bind_text(st, 1, c.stored.data(), int(c.stored.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int(st, 2, c.type);
        ASSERT_EQ(sqlite3_step(st), SQLITE_DONE);
        sqlite3_finalize(st);
    }
    sqlite3_exec(db, "DROP TABLE cleaned_items; UPDATE schema_version SET version = 1", nullptr, nullptr, nullptr);
    sqlite3_close(db);

    std::vector<std::pair<int, std::string>> expected{{0, "kept"}};
    for (const Case& c : cases)
        if (!c.after.empty()) expected.push_back({c.type, c.after});
    for (int start = 0; start < 2; ++start) {
        auto store = Open();
        TServerStore& s = *store;
        std::vector<std::pair<int, std::string>> items;
        for (const auto& i : s.BlacklistItems())
            items.push_back({i.Type, i.Text});
        EXPECT_EQ(items, expected);
        const auto cleaned = s.CleanedItems();
        ASSERT_EQ(cleaned.size(), std::size(cases)) << "each cleaning is recorded once";
        for (std::size_t i = 0; i < cleaned.size(); ++i) {
            EXPECT_EQ(cleaned[i].Original, cases[i].stored);
            EXPECT_EQ(cleaned[i].Cleaned, cases[i].after);
        }
    }
    std::string out;
    EXPECT_EQ(Admin({"list-cleaned-items"}, &out), 0);
    EXPECT_NE(out.find("\tmid\\rdle\tmid dle\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\tnul\\0byte\tnul byte\n"), std::string::npos) << out;
    EXPECT_NE(out.find("\t\\r\\n\t(removed)\n"), std::string::npos) << out;
}

TEST_P(StoreTest, AnUploadThatWouldPassTheItemLimitStoresNothing) {
    {
        auto s = Open();
        EXPECT_EQ(s->ItemLimit(), 1048575) << "what one download reply of 2097152 lines carries";
    }
    EXPECT_EQ(Admin({"set-item-limit", "3"}), 0);
    EXPECT_EQ(Admin({"set-item-limit", "0"}), 2);
    EXPECT_EQ(Admin({"set-item-limit", "many"}), 2);
    auto store = Open();
    TServerStore& s = *store;
    EXPECT_EQ(s.ItemLimit(), 3);
    struct Step {
        std::vector<TBlacklistItem> items;
        int added;
        bool overLimit;
        std::size_t storedAfter;
    } steps[] = {
        {{{"a", 0}, {"b", 1}}, 2, false, 2},
        {{{"c", 0}, {"d", 0}}, 0, true, 2},  // would make four
        {{{"A", 0}, {"c", 0}}, 1, false, 3}, // a duplicate does not count
        {{{"B", 1}}, 0, false, 3},           // nothing new fits a full list
        {{{"e", 1}}, 0, true, 3},
    };
    for (const Step& step : steps) {
        const TAddResult r = s.AddBlacklistItems(step.items, "u", 1.0);
        EXPECT_EQ(r.Added, step.added);
        EXPECT_EQ(r.OverLimit, step.overLimit);
        EXPECT_EQ(s.BlacklistItems().size(), step.storedAfter);
    }
    std::string out;
    EXPECT_EQ(Admin({"show"}, &out), 0);
    EXPECT_NE(out.find("blacklist items: 3 (at most 3)"), std::string::npos) << out;
}

TEST(StoreOpening, NotADatabaseIsAClearErrorThatNeverShowsAPassword) {
    pw::test::TempDir dir;
    dir.write("junk.db", std::string(4096, 'j'));
    for (const std::string& database :
         {dir.file("junk.db"), dir.file("missing/dir/x.db"),
          std::string("postgresql://user:s3cret@127.0.0.1:1/nowhere?connect_timeout=2")}) {
        SCOPED_TRACE(database);
        try {
            OpenServerStore(database);
            ADD_FAILURE() << "opened";
        } catch (const EStoreError& e) {
            EXPECT_EQ(std::string(e.what()).find("s3cret"), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(RedactDatabaseUri("postgresql://u:pw@h:5/db?password=x&sslmode=require"),
              "postgresql://u:***@h:5/db?password=***&sslmode=require");
    EXPECT_EQ(RedactDatabaseUri("postgresql://u@h/db"), "postgresql://u@h/db");
    EXPECT_EQ(RedactDatabaseUri("/var/lib/x.db"), "/var/lib/x.db");
}

// Bytes that are not text in any encoding, and the same item in other cases, come back exactly
// and are stored once.
TEST_P(StoreTest, KeepsBytesExactlyAndFoldsOnlyAsciiCase) {
    auto store = Open();
    const std::string high = "Caf\xe9 \xfc\x80 popup";
    EXPECT_EQ(store->AddBlacklistItems({{high, 0}, {"CAF\xe9 \xfc\x80 POPUP", 0}, {"caf\xc9 \xfc\x80 popup", 0}},
                                       "u\xff", 1.0).Added,
              2)
        << "\xe9 and \xc9 are different bytes; only ASCII letters fold";
    auto items = store->BlacklistItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].Text, high);
    EXPECT_EQ(items[0].Uploader, "u\xff");
    TForumMessage m;
    m.Subject = "\x01\x02";
    m.Body = std::string("a\0b", 3);
    m.Author = "\xa9";
    const auto id = store->AddMessage(m);
    const auto messages = store->Messages();
    const auto stored = std::find_if(messages.begin(), messages.end(), [&](const auto& x) { return x.ID == id; });
    ASSERT_NE(stored, messages.end());
    EXPECT_EQ(stored->Body, m.Body);
    EXPECT_EQ(stored->Subject, m.Subject);
    EXPECT_EQ(stored->Author, m.Author);
    EXPECT_EQ(store->SchemaVersion(), kSchemaVersion);
}

} // namespace
} // namespace pw::server
