/*
 * Calls the request handler directly with lines that are already split, then checks the reply and
 * what the store holds. The fixture opens a store on the backend named by the test parameter and
 * builds the handler on that same store. Tests can therefore change data through a request and
 * read it from the store, or the other way round. The forum, poll and vote checks unpack the
 * archive that the handler streams and look at its decoded records.
 */
#include "server/PopwardenHandler.h"
#include "server/ServerStore.h"
#include "support/ServerReplies.h"
#include "support/TempDir.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <cmath>

namespace pw::server {
namespace {

using pw::test::CountedLines;
using Lines = std::vector<std::string>;

// GoogleTest builds a new fixture for each test. The members depend on their order: the database
// comes first, then the store opened on it, then the handler that uses the store.
class HandlerTest : public ::testing::TestWithParam<std::string> {
  protected:
    // The members are already built when this runs, so a skip here cannot prevent the store from
    // being opened.
    void SetUp() override { PW_SKIP_WITHOUT(db); }
    std::string Send(const Lines& lines, const std::string& peer = "10.0.0.1") {
        // Copies the reply text, so results are compared by content. The cache test calls the
        // handler itself because it needs the object's identity.
        return *handler.HandleRequest(lines, peer);
    }
    // Fits only replies that start with a line count; the server message and the archive stream go
    // through Send.
    Lines Counted(const Lines& lines, const std::string& peer = "10.0.0.1") { return CountedLines(Send(lines, peer)); }

    // The three texts of the forum archive, decoded.
    std::vector<std::vector<std::vector<std::string>>> Vero() {
        std::string name;
        auto entries = pw::test::UnzipAll(pw::test::StreamBody(Send({".VERO COMPLETE GET"}), &name));
        EXPECT_FALSE(name.empty());
        // Indexed by text, record and field. Text 0 holds the messages, 1 the polls and 2 the
        // votes, in the order of the archive's entries.
        std::vector<std::vector<std::vector<std::string>>> out;
        for (const auto& [entry, text] : entries)
            out.push_back(pw::test::DecodeFields(text));
        return out;
    }

    pw::test::TestDatabase db{GetParam()};
    // Without a PostgreSQL server the cases are skipped; a throw-away SQLite file keeps them whole.
    std::unique_ptr<TServerStore> opened =
        OpenServerStore(db.Available() ? db.Name() : db.Dir().file("unused.db"));
    TServerStore& store = *opened;
    TPopwardenHandler handler{store};
};

INSTANTIATE_TEST_SUITE_P(Stores, HandlerTest, ::testing::Values("sqlite", "postgres"), pw::test::BackendName);

TEST_P(HandlerTest, BlacklistUploadAndDownloadDeduplicateWithoutCase) {
    EXPECT_EQ(Counted({"RETRIEVE REQUEST"}), Lines{"RETRIEVE REQUEST"});
    // After the uploader's name come pairs of text and type. "CASINO OFFER" with type 0 repeats
    // the first pair, while "casino offer" with type 1 is a separate item, so the key is the text
    // without case together with the type. Type 2, the blank text and the unpaired last line are
    // dropped, which leaves three new items.
    auto reply = Counted({"STORE REQUEST", "Alice", "Casino Offer", "0", "*popup*", "1", "CASINO OFFER", "0",
                          "casino offer", "1", "bad type", "2", "   ", "0", "odd line"});
    ASSERT_EQ(reply.size(), 2u);
    EXPECT_EQ(reply[0], "REQUEST BLACKLIST");
    EXPECT_NE(reply[1].find("3 of them were new"), std::string::npos) << reply[1];

    // A second upload differing only in case adds nothing.
    reply = Counted({"STORE REQUEST", "Bob", "casino OFFER", "0", "*POPUP*", "1"});
    EXPECT_NE(reply[1].find("0 of them were new"), std::string::npos) << reply[1];

    // The spelling of the first upload is the one that stays.
    EXPECT_EQ(Counted({"RETRIEVE REQUEST"}),
              (Lines{"RETRIEVE REQUEST", "Casino Offer", "0", "*popup*", "1", "casino offer", "1"}));
    auto stored = store.BlacklistItems();
    ASSERT_EQ(stored.size(), 3u);
    // The stored uploader joins the name from the request with the peer address.
    EXPECT_EQ(stored[0].Uploader, "Alice (10.0.0.1)");
}

TEST_P(HandlerTest, UploadedItemsHoldingLineBreaksOrNulAreSkipped) {
    // Six pairs, of which "good" and "*good url*" are valid. The reply puts each item on lines of
    // its own, so a break inside a text would shift everything after it. The explicit length of 5
    // keeps the part after the NUL in the string.
    const Lines upload = {"STORE REQUEST", "me",   "good",        "0", "mid\rdle", "0", "\rstart",
                          "1",             "end\r", "1",          std::string("nul\0x", 5),      "0",
                          "*good url*",    "1"};
    const Lines reply = Counted(upload);
    ASSERT_EQ(reply.size(), 2u);
    EXPECT_EQ(reply[0], "REQUEST BLACKLIST");
    EXPECT_NE(reply[1].find("2 of them were new"), std::string::npos) << reply[1];
    EXPECT_NE(reply[1].find("4 items were not valid"), std::string::npos) << reply[1];
    EXPECT_EQ(Counted({"RETRIEVE REQUEST"}), (Lines{"RETRIEVE REQUEST", "good", "0", "*good url*", "1"}));
}

TEST_P(HandlerTest, AnUploadPastTheItemLimitIsRefusedWithTheReason) {
    store.SetItemLimit(2);
    EXPECT_EQ(Counted({"STORE REQUEST", "me", "a", "0"})[0], "REQUEST BLACKLIST");
    // One item is stored and two more would make three, over the limit of 2. The upload is refused
    // as a whole: "b" alone would have fitted, yet it is not in the list afterwards.
    const Lines refused = Counted({"STORE REQUEST", "me", "b", "0", "c", "1"});
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0], "FAILED");
    EXPECT_EQ(refused[1], "Sorry, me! The shared blacklists hold 1 items and may hold at most 2, so the server could "
                          "not store your items. Please try again later.");
    EXPECT_EQ(Counted({"RETRIEVE REQUEST"}), (Lines{"RETRIEVE REQUEST", "a", "0"}));
}

TEST_P(HandlerTest, DownloadReplyIsRebuiltAfterEveryKindOfChange) {
    Send({"STORE REQUEST", "A", "one", "0"});
    std::string first = Send({"RETRIEVE REQUEST"});
    EXPECT_EQ(Send({"RETRIEVE REQUEST"}), first);
    // Compares addresses, not text: two different peers must get the very same reply object, which
    // equal contents would not prove.
    EXPECT_EQ(handler.HandleRequest({"RETRIEVE REQUEST"}, "x").get(),
              handler.HandleRequest({"RETRIEVE REQUEST"}, "y").get())
        << "an unchanged list is served from the cache";

    Send({"STORE REQUEST", "A", "two", "1"});
    // One heading line and two lines for each of the two items.
    EXPECT_EQ(CountedLines(Send({"RETRIEVE REQUEST"})).size(), 5u);

    // A change by another process (the admin command) is noticed too.
    {
        // A second store on the same database stands in for the other process. The handler's own
        // store sees no call, so the cached reply can only be dropped by noticing the change in
        // the database. "ONE" removes "one", so removal ignores case too.
        auto admin = OpenServerStore(db.Name());
        EXPECT_TRUE(admin->RemoveBlacklistItem("ONE", 0));
    }
    EXPECT_EQ(Counted({"RETRIEVE REQUEST"}), (Lines{"RETRIEVE REQUEST", "two", "1"}));
}

TEST_P(HandlerTest, UpdateInfo) {
    // Nothing has been set in the store yet, so there is no version to report.
    EXPECT_EQ(Counted({"UPDATE INFO"}), Lines{"FAILED"});
    store.SetInfo(InfoVersion, "1.60");
    // Mixed CRLF and LF endings are split alike, and the final line end adds no empty line to the
    // reply.
    store.SetInfo(InfoUpdatePage, "<html>\r\n<body>New!</body>\n</html>\n");
    EXPECT_EQ(Counted({"UPDATE INFO"}), (Lines{"1.60", "<html>", "<body>New!</body>", "</html>"}));
}

TEST_P(HandlerTest, StoredMessageAppearsInTheForumText) {
    // The order is parent, author, type, priority, subject, then text lines up to "EOF". The empty
    // line belongs to the text and must survive.
    auto reply = Counted({"STORE MESSAGE", "0", "Carol", "0", "High", "It crashes", "Line one", "", "Line <3>", "EOF"});
    EXPECT_EQ(reply, (Lines{"STORE MESSAGE", "OK"}));
    auto forum = Vero()[0];
    ASSERT_EQ(forum.size(), 2u) << "the root and the new message";
    EXPECT_EQ(forum[0][0], "1");
    EXPECT_EQ(forum[0][1], "0");
    // A copy, because forum is assigned again below while m[0] is still needed.
    const auto m = forum[1];
    ASSERT_EQ(m.size(), 8u);
    EXPECT_EQ(m[1], "0");
    EXPECT_EQ(m[2], "0");
    EXPECT_EQ(m[3], "It crashes");
    EXPECT_EQ(m[4], "High");
    // Lines are joined with CRLF, and the closing "EOF" is not part of the text.
    EXPECT_EQ(m[5], "Line one\r\n\r\nLine <3>");
    EXPECT_EQ(m[7], "Carol");
    double posted = std::stod(m[6]);
    EXPECT_GT(posted, 45000.0) << "a date after 2023 in days since 1899";
    // The decimal separator must be a point whatever the locale, as a comma would change how a
    // reader parses the number.
    EXPECT_EQ(m[6].find(','), std::string::npos);

    // A reply to it.
    EXPECT_EQ(Counted({"STORE MESSAGE", m[0], "Dave", "1", "Average", "Re: It crashes", "Me too", "EOF"}),
              (Lines{"STORE MESSAGE", "OK"}));
    forum = Vero()[0];
    ASSERT_EQ(forum.size(), 3u);
    // The reply's parent field holds the ID of the message it answers.
    EXPECT_EQ(forum[2][1], m[0]);
}

TEST_P(HandlerTest, MalformedMessagesAreRefusedAndNotStored) {
    // Rows mostly spoil one field of an otherwise good message, so that one rule at a time causes
    // the refusal. The last row has "EOF" straight after the priority, leaving neither subject nor
    // text.
    const Lines cases[] = {
        {"STORE MESSAGE", "0", "Carol", "1", "Average", "Subject", "Text"},          // no EOF
        {"STORE MESSAGE", "x", "Carol", "1", "Average", "Subject", "Text", "EOF"},   // parent not a number
        {"STORE MESSAGE", "-4", "Carol", "1", "Average", "Subject", "Text", "EOF"},  // negative parent
        {"STORE MESSAGE", "999", "Carol", "1", "Average", "Subject", "Text", "EOF"}, // unknown parent
        {"STORE MESSAGE", "0", "Carol", "7", "Average", "Subject", "Text", "EOF"},   // unknown type
        {"STORE MESSAGE", "0", "", "1", "Average", "Subject", "Text", "EOF"},        // no author
        {"STORE MESSAGE", "0", "anonymous", "1", "Average", "Subject", "Text", "EOF"},
        {"STORE MESSAGE", "0", "Carol", "1", "Average", " ", "Text", "EOF"},    // no subject
        {"STORE MESSAGE", "0", "Carol", "1", "Average", "Subject", " ", "EOF"}, // empty text
        {"STORE MESSAGE", "0", "Carol", "1", "Average", std::string(201, 's'), "Text", "EOF"},
        {"STORE MESSAGE", "0", "Carol", "1", "Average", "Subject", std::string(70000, 't'), "EOF"},
        {"STORE MESSAGE", "0", "Carol", "1", "Average", "EOF"},
    };
    for (const auto& c : cases) {
        auto reply = Counted(c);
        ASSERT_EQ(reply.size(), 2u);
        // A refusal carries the same heading as a success; only the second line tells them apart.
        EXPECT_EQ(reply[0], "STORE MESSAGE");
        EXPECT_NE(reply[1], "OK") << c[1] << " " << c[2] << " " << c[3];
        EXPECT_FALSE(reply[1].empty());
    }
    // The root message is the only one, so no refused message left a trace.
    EXPECT_EQ(store.Messages().size(), 1u);
}

TEST_P(HandlerTest, OneVotePerPollAndAddress) {
    std::int64_t poll = store.AddPoll("Best colour?", {"Red", "Green", "Blue"}, 46000.5);
    std::string id = std::to_string(poll);
    // Lines after the answer number are accepted and do not disturb the vote.
    EXPECT_EQ(Counted({"VOTE", id, "2", "Because", "it is calm"}, "10.0.0.1"),
              (Lines{"SUCCESS", "Thank you for voting!"}));
    // A different answer from the same address is still a second vote.
    auto again = Counted({"VOTE", id, "3"}, "10.0.0.1");
    ASSERT_EQ(again.size(), 2u);
    EXPECT_NE(again[0], "SUCCESS");
    EXPECT_EQ(again[1].substr(0, 14), "You've already");
    EXPECT_EQ(Counted({"VOTE", id, "2"}, "10.0.0.2")[0], "SUCCESS");
    EXPECT_EQ(Counted({"VOTE", id, "3"}, "10.0.0.3")[0], "SUCCESS");

    // Sent from an address that has not voted, so each refusal comes from the request itself and
    // not from the rule of one vote. Answer 9 does not exist in a poll of three.
    const Lines refused[] = {{"VOTE"}, {"VOTE", id}, {"VOTE", "x", "1"}, {"VOTE", "999", "1"}, {"VOTE", id, "9"}};
    for (const auto& r : refused) {
        auto reply = Counted(r, "10.0.0.9");
        ASSERT_EQ(reply.size(), 2u);
        EXPECT_EQ(reply[0], "FAILED");
        EXPECT_NE(reply[1].substr(0, 14), "You've already");
    }

    auto vero = Vero();
    ASSERT_EQ(vero.size(), 3u);
    // Poll text: the header (answer 0) with the question, then the answers numbered from 1.
    const auto& polls = vero[1];
    // One header and three answers, so an answer's number is also its index here.
    ASSERT_EQ(polls.size(), 4u);
    EXPECT_EQ(polls[0][0], id);
    EXPECT_EQ(polls[0][1], "0");
    EXPECT_DOUBLE_EQ(std::stod(polls[0][2]), 46000.5);
    EXPECT_EQ(polls[0][4], "Best colour?");
    EXPECT_EQ(polls[2][1], "2");
    EXPECT_EQ(polls[2][4], "Green");
    // Vote text: poll, answer, count.
    const auto& votes = vero[2];
    ASSERT_EQ(votes.size(), 3u);
    EXPECT_EQ(votes[0], (std::vector<std::string>{id, "1", "0"}));
    EXPECT_EQ(votes[1], (std::vector<std::string>{id, "2", "2"}));
    EXPECT_EQ(votes[2], (std::vector<std::string>{id, "3", "1"}));
}

TEST_P(HandlerTest, PollRequestsWaitForApproval) {
    // The empty answer between the two days is dropped, not refused.
    EXPECT_EQ(Counted({"REQUEST POLL", "Favourite day?", "Monday", "", "Friday"})[0], "SUCCESS");
    // No question, a blank question, too few answers, and an answer that is too long.
    const Lines refused[] = {{"REQUEST POLL"},
                             {"REQUEST POLL", " ", "a", "b"},
                             {"REQUEST POLL", "Q?", "only one"},
                             {"REQUEST POLL", "Q?", "a", std::string(501, 'b')}};
    for (const auto& r : refused) {
        auto reply = Counted(r);
        ASSERT_EQ(reply.size(), 2u);
        EXPECT_EQ(reply[0], "FAILED");
    }
    auto requests = store.PollRequests();
    // Only the first request was kept; the four refused ones were not stored.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Answers, (Lines{"Monday", "Friday"}));
    EXPECT_TRUE(Vero()[1].empty()) << "not a poll before approval";

    // Approval moves the request into the polls: the list of requests is empty afterwards and the
    // archive shows the poll.
    auto poll = store.ApprovePollRequest(requests[0].ID, 46001.0);
    ASSERT_TRUE(poll);
    EXPECT_TRUE(store.PollRequests().empty());
    auto polls = Vero()[1];
    ASSERT_EQ(polls.size(), 3u);
    EXPECT_EQ(polls[0][4], "Favourite day?");
    // The answers are numbered without a gap for the dropped one, so Friday is number 2.
    EXPECT_EQ(polls[2][4], "Friday");
}

TEST_P(HandlerTest, ServerMessageIsOneUncountedLine) {
    // The default text, used while no message has been set.
    EXPECT_EQ(Send({"RETRIEVE MESSAGE"}), "Welcome to the Popwarden server!\r\n");
    store.SetInfo(InfoServerMessage, "Maintenance\r\ntonight");
    // CR and LF each become a blank, hence two blanks. A real line break would turn the reply into
    // two lines, which a client reading one line could not follow.
    EXPECT_EQ(Send({"RETRIEVE MESSAGE"}), "Maintenance  tonight\r\n");
}

TEST_P(HandlerTest, EmptyForumArchiveStillParses) {
    auto vero = Vero();
    ASSERT_EQ(vero.size(), 3u);
    EXPECT_EQ(vero[0].size(), 1u) << "the root message";
    EXPECT_TRUE(vero[1].empty());
    EXPECT_TRUE(vero[2].empty());
    std::string name;
    // Unpacked again without decoding, because Vero() drops the entry names and the raw texts.
    auto entries = pw::test::UnzipAll(pw::test::StreamBody(Send({".VERO COMPLETE GET"}), &name));
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].first, "forum.dat");
    // A text without records is not empty: its four characters remain and decode to no records, as
    // checked above.
    EXPECT_EQ(entries[1].second, "0005");
    EXPECT_EQ(entries[2].second, "0003");
}

TEST_P(HandlerTest, UnknownAndEmptyRequestsGetAnErrorReply) {
    // Covers no lines at all, an unknown name, a known name in lower case and one empty line.
    // Request names are thus matched with case.
    for (const Lines& r : {Lines{}, Lines{"HELLO"}, Lines{"retrieve request"}, Lines{""}}) {
        auto reply = Counted(r);
        ASSERT_EQ(reply.size(), 2u);
        EXPECT_EQ(reply[0], "ERROR");
    }
    // Errors found while framing have no request lines to handle, yet take the same two-line form.
    EXPECT_EQ(CountedLines(*handler.FramingError("Line too long")), (Lines{"ERROR", "Line too long"}));
}

} // namespace
} // namespace pw::server
