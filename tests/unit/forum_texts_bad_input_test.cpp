// The forum, poll and vote texts as a hostile or broken server may send them: cut at every
// length, with huge, negative and non-numeric count and length fields. Parsing ends with the
// items read so far or a format error; it never reads past the text, hangs or allocates beyond
// what the text holds.

#include "core/FieldText.h"
#include "core/ForumContent.h"
#include "core/Polls.h"
#include "support/TempDir.h"

#include "support/FieldText.h"

#include <gtest/gtest.h>

using namespace pw;
using pw::test::Field;

namespace {


// The first four characters give the number of fields per record, and each field is a length
// followed by its text. The 16 fields here, taken eight at a time, make 2 items.
const std::string kForum = "0008" + Field("1") + Field("0") + Field("1") + Field("Root") + Field("") +
                           Field("hello\r\nworld") + Field("46000.25") + Field("admin") + Field("2") + Field("1") +
                           Field("0") + Field("Bug") + Field("High") + Field("it broke") + Field("46001") + Field("bob");
// Three records of five fields, yet the result is one poll: the record with 0 in its second field
// is the poll itself, and those with 1 and 2 there belong to it.
const std::string kPolls = "0005" + Field("1") + Field("0") + Field("46000") + Field("0") + Field("Best?") +
                           Field("1") + Field("1") + Field("0") + Field("0") + Field("Yes") + Field("1") + Field("2") +
                           Field("0") + Field("0") + Field("No");
// The first field of a vote record is the poll it belongs to, here poll 1 of kPolls in both
// records.
const std::string kVotes = "0003" + Field("1") + Field("1") + Field("3") + Field("1") + Field("2") + Field("5");

// Parses and reports how it ended: "ok:N" with N items, or "format:N" with N items read.
std::string ParseForum(const std::string& text) {
    test::TempDir d;
    TForumContent c(d.path().string() + "/");
    c.SetRawData(text);
    try {
        // Parse throws at the first bad field but keeps the items read before it, so the handler
        // can still ask for Count. That early return skips the size checks and the tree steps.
        c.Parse();
    } catch (const EFieldFormat&) {
        return "format:" + std::to_string(c.Count());
    }
    // Whatever was read must fit in the text.
    std::size_t held = 0;
    for (int i = 0; i < c.Count(); ++i)
        held += c.Items(i).Subject.size() + c.Items(i).Body.size() + c.Items(i).Author.size() +
                c.Items(i).Severity.size();
    EXPECT_LE(held, text.size() + std::string(".VERO Root").size()); // an empty text gives the root
    // An item takes at least one length field of five characters, which bounds the count. For
    // "0001" followed by "00" that is 6 / 5 + 1 = 2; for the empty text it is 1, the root.
    EXPECT_LE(static_cast<std::size_t>(c.Count()), text.size() / 5 + 1);
    // Nothing checks the tree or the page. These calls are here so that items built from cut or
    // odd fields also pass through threading and page building.
    TThreadTree tree;
    c.FillTree(tree);
    c.OrderThreads(tree);
    c.BuildThreadPage(tree);
    return "ok:" + std::to_string(c.Count());
}

std::string ParsePolls(const std::string& polls, const std::string& votes) {
    TPolls p;
    p.SetPollData(polls);
    p.SetVoteData(votes);
    try {
        p.Parse();
    } catch (const EFieldFormat&) {
        return "format:" + std::to_string(p.Count());
    }
    // The date equals the third field of the poll in kPolls. Parsing has succeeded by now, so this
    // runs the choice of a poll on whatever the broken text left.
    p.SetCurrent(p.DefaultPollIndex(46000));
    return "ok:" + std::to_string(p.Count());
}

} // namespace

TEST(ForumTextsBadInput, CutAtEveryLengthNeverCrashes) {
    // The bound is inclusive, so the empty and the whole text are both tried. The helper catches
    // EFieldFormat alone; another exception type would escape it and fail the test.
    for (std::size_t n = 0; n <= kForum.size(); ++n) {
        const std::string r = ParseForum(kForum.substr(0, n));
        EXPECT_TRUE(r.rfind("ok:", 0) == 0 || r.rfind("format:", 0) == 0) << n << " " << r;
    }
    for (std::size_t n = 0; n <= kPolls.size(); ++n)
        ParsePolls(kPolls.substr(0, n), kVotes);
    for (std::size_t n = 0; n <= kVotes.size(); ++n)
        ParsePolls(kPolls, kVotes.substr(0, n));
    // The whole texts read completely.
    EXPECT_EQ(ParseForum(kForum), "ok:2");
    EXPECT_EQ(ParsePolls(kPolls, kVotes), "ok:1");
}

TEST(ForumTextsBadInput, CountAndLengthFields) {
    struct Case {
        const char* name;
        std::string text;
        std::string result;
    };
    // An item counts as soon as its record is begun, so a bad or missing length in the first
    // record gives "format:1", not "format:0". In "0002-0001" the 0002 asks for two fields, -0001
    // is the length of an empty first one, and Field("7") completes the record.
    const Case cases[] = {
        {"empty text is the root alone", "", "ok:1"},
        {"count only", "0008", "ok:0"},
        {"count not a number", "abcd" + Field("1"), "format:0"},
        {"UNKNOWN", "UNKNOWN", "format:0"},
        {"zero fields per record with data", "0000" + Field("1"), "format:0"},
        {"negative fields per record with data", "-001" + Field("1"), "format:0"},
        {"huge length takes what is there", "0001" + std::string("99999") + "12", "ok:1"},
        {"negative length reads nothing", "0002-0001" + Field("7"), "ok:1"},
        {"length not a number", "0001" + std::string("0x001") + "7", "format:1"},
        {"text ends before a length", "0002" + Field("1"), "format:1"},
        {"partial length field counts as a number", "0001" + std::string("00"), "ok:1"},
        {"9999 fields, one short record", "9999" + Field("1"), "format:1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseForum(c.text), c.result) << c.name;
}

TEST(ForumTextsBadInput, PollAndVoteTextsWithBrokenFields) {
    struct Case {
        const char* name;
        std::string polls, votes;
        std::string result;
    };
    // Polls are read before votes, so a broken vote text still reports the one poll. With length
    // 99999 the first vote field takes the remaining "1", and the second field then has no length
    // left to read.
    const Case cases[] = {
        {"both fine", kPolls, kVotes, "ok:1"},
        {"poll text UNKNOWN", "UNKNOWN", kVotes, "format:0"},
        {"vote text UNKNOWN keeps the polls", kPolls, "UNKNOWN", "format:1"},
        {"empty poll text", "", kVotes, "format:0"},
        {"negative field count", "-005" + Field("1"), kVotes, "format:0"},
        {"huge length in a vote swallows the rest", kPolls, "0003" + std::string("99999") + "1", "format:1"},
        {"votes for unknown polls are skipped", kPolls, "0003" + Field("9") + Field("1") + Field("5"), "ok:1"},
        {"non-numeric IDs give 0", "0005" + Field("x") + Field("y") + Field("z") + Field("") + Field("Q"), "0003",
         "ok:1"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParsePolls(c.polls, c.votes), c.result) << c.name;
}

TEST(ForumTextsBadInput, NumbersAndDates) {
    struct Case {
        const char* text;
        double real;
        double date;
    };
    // The -1 is the fallback passed in below. Commas are dropped, so "12,5" reads as 125, and
    // trailing letters or a leading space reject the whole text. 1e300 and -700000 are valid
    // numbers but lie outside the accepted dates.
    const Case cases[] = {
        {"46000.5", 46000.5, 46000.5},   {"1,234.5", 1234.5, 1234.5},   {"-2.25", -2.25, -2.25},
        {"", -1, -1},                    {"12,5", 125, 125},             {"1e300", 1e300, -1},
        {"inf", -1, -1},                 {"nan", -1, -1},                {"3.5abc", -1, -1},
        {"-700000", -700000, -1},        {" 5", -1, -1},                 {"+7", 7, 7},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(FieldReal(c.text, -1), c.real) << c.text;
        EXPECT_DOUBLE_EQ(FieldDate(c.text, -1), c.date) << c.text;
    }
    // One above the largest 32-bit int: it gives 0 and does not wrap to a negative number.
    EXPECT_EQ(FieldInt("2147483648"), 0);
    EXPECT_EQ(FieldInt("-17"), -17);
}
