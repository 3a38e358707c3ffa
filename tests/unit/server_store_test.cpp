#include "server/AddressKey.h"
#include "server/AdminCommand.h"
#include "server/ServerStore.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"
#include "server/PgStore.h"
#include "server/TerminalText.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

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

// Poll requests and forum subjects used to reach the administrator's terminal as they came:
// an escape sequence in one could rewrite the screen or the window title.
TEST_P(StoreTest, AdminListsShowClientTextWithoutTerminalControls) {
    const std::string hostile = "\x1b]0;owned\x07\x1b[2J\xc2\x9b" "1m\x9b\x7f Gr\xc3\xbc\xc3\x9f" "e\ttab";
    {
        auto store = Open();
        store->AddBlacklistItems({{hostile, 0}}, hostile + " (10.0.0.1)", 1.0);
        TForumMessage m;
        m.Subject = m.Body = m.Author = hostile;
        m.Peer = "10.0.0.1";
        store->AddMessage(m);
        store->AddPollRequest(hostile, {hostile, "b"}, "10.0.0.1", 1.0);
        store->AddPoll(hostile, {hostile, "b"}, 1.0);
        store->SetInfo(InfoServerMessage, hostile);
    }
    const std::string shown = "\\x1B]0;owned\\x07\\x1B[2J\\xC2\\x9B1m\\x9B\\x7F Gr\xc3\xbc\xc3\x9f" "e\\ttab";
    for (const char* command : {"list-items", "list-messages", "list-poll-requests", "list-polls", "show"}) {
        std::string out;
        EXPECT_EQ(Admin({command}, &out), 0) << command;
        EXPECT_NE(out.find(shown), std::string::npos) << command << ": " << out;
        for (unsigned char c : out)
            EXPECT_TRUE(c >= 0x20 ? c != 0x7f && c != 0x9b : c == '\n' || c == '\t') << command << ": " << int(c);
    }
}

// The file holds the addresses of voters and posters; outside systemd's private umask it was
// created readable by everyone.
TEST(StoreOpening, TheSqliteFileIsReadableByItsOwnerAlone) {
    pw::test::TempDir dir;
    const mode_t before = ::umask(022);
    struct Case {
        const char* name;
        int existingMode; // -1: no file yet
    } cases[] = {{"new.db", -1}, {"open.db", 0644}, {"group.db", 0660}};
    for (const Case& c : cases) {
        const std::string path = dir.file(c.name);
        if (c.existingMode >= 0) {
            OpenServerStore(path)->AddPoll("Q", {"a", "b"}, 1.0);
            ::chmod(path.c_str(), mode_t(c.existingMode));
            ::chmod((path + "-wal").c_str(), mode_t(c.existingMode));
        }
        auto store = OpenServerStore(path);
        store->AddPoll("Q", {"a", "b"}, 2.0);
        for (const std::string& file : {path, path + "-wal", path + "-shm"}) {
            struct stat st {};
            if (::stat(file.c_str(), &st) != 0) continue;
            EXPECT_EQ(st.st_mode & 0777, 0600u) << file;
        }
    }
    ::umask(before);
}

TEST(TerminalText, EscapesEveryControlAndKeepsValidText) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain text", "plain text"},
        {"a\\b", "a\\\\b"},
        {std::string("\r\n\t\0", 4), "\\r\\n\\t\\0"},
        {"\x1b\x7f", "\\x1B\\x7F"},
        {"\xc2\x80\xc2\x9f\xc2\xa0", "\\xC2\\x80\\xC2\\x9F\xc2\xa0"}, // C1 in UTF-8; NBSP stays
        {"\xe2\x82\xac \xf0\x9f\x98\x80", "\xe2\x82\xac \xf0\x9f\x98\x80"},
        {"\xff\xc3", "\\xFF\\xC3"},                  // not UTF-8, cut short
        {"\xed\xa0\x80", "\\xED\\xA0\\x80"},       // a surrogate
        {"\xe0\x80\x80", "\\xE0\\x80\\x80"},       // overlong
    };
    for (const auto& [text, shown] : cases)
        EXPECT_EQ(TerminalText(text), shown) << shown;
}

TEST_P(StoreTest, AdminRemovesWhatOneAddressSentAndOldThreads) {
    std::int64_t oldThread = 0, newThread = 0;
    {
        auto store = Open();
        TServerStore& s = *store;
        TUploadRules a{.PeerKey = AddressKey("2001:db8:9:9::1")}, b{.PeerKey = AddressKey("192.0.2.8")};
        s.AddBlacklistItems({{"spam one", 0}, {"spam two", 1}}, "m (2001:db8:9:9::1)", 100.0, a);
        s.AddBlacklistItems({{"good", 0}}, "g (192.0.2.8)", 100.0, b);
        auto post = [&](std::int64_t parent, const char* peer, double at) {
            TForumMessage m;
            m.ParentID = parent;
            m.Subject = m.Body = m.Author = "x";
            m.Peer = peer;
            m.Posted = at;
            return s.AddMessage(m);
        };
        oldThread = post(0, "192.0.2.8", 100.0);
        post(oldThread, "192.0.2.9", 101.0);
        newThread = post(0, "192.0.2.8", 100.0);
        post(newThread, "192.0.2.9", NowDateTime() - 1.0); // a recent reply keeps a thread
        const auto abuse = post(newThread, "2001:db8:9:9:abcd::1", NowDateTime());
        post(abuse, "192.0.2.9", NowDateTime()); // a reply to removed abuse goes with it
    }
    std::string out;
    EXPECT_EQ(Admin({"remove-items-from", "2001:db8:9:9::77"}, &out), 0);
    EXPECT_EQ(out, "2 items removed\n");
    EXPECT_EQ(Admin({"remove-messages-from", "2001:db8:9:9::1"}, &out), 0);
    EXPECT_EQ(out, "2 messages removed\n");
    EXPECT_EQ(Admin({"prune-forum", "30"}, &out), 0);
    EXPECT_EQ(out, "2 messages removed\n");
    EXPECT_EQ(Admin({"prune-forum", "soon"}), 2);
    auto store = Open();
    ASSERT_EQ(store->BlacklistItems().size(), 1u);
    EXPECT_EQ(store->BlacklistItems()[0].Text, "good");
    std::vector<std::int64_t> left;
    for (const auto& m : store->Messages())
        left.push_back(m.ID);
    EXPECT_EQ(left, (std::vector<std::int64_t>{TServerStore::RootMessageID, newThread, newThread + 1}));
}

} // namespace
} // namespace pw::server
