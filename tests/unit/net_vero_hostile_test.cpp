// A server that sends broken or hostile forum, poll and vote texts in its archive: the forum
// load hands them over and the model reads them within their bounds or refuses them.

#include "core/FieldText.h"
#include "core/ForumContent.h"
#include "core/Polls.h"
#include "support/NetFakes.h"

#include "support/FieldText.h"

#include <gtest/gtest.h>

using namespace pw;
using pw::test::Field;
using pw::test::NetFixture;
using pw::test::ScriptedServer;
using pw::test::Stream;
using pw::test::Zip;

namespace {


// What the model made of one archive. A read flag stays false when Parse throws EFieldFormat;
// another exception is not caught and fails the test.
struct Outcome {
    bool forumRead = false;
    int items = 0;
    bool pollsRead = false;
    int polls = 0;
};

} // namespace

class VeroHostileTest : public NetFixture, public ::testing::Test {
  public:
    // Sends the three texts through a real request and gives the model what arrived in vero, not
    // the arguments, so the way through the archive is tested as well.
    Outcome Load(const std::string& forum, const std::string& polls, const std::string& votes) {
        ScriptedServer server({{Stream("vero.zip", Zip(dir, {{"forum.dat", forum}, {"polls.dat", polls},
                                                            {"votes.dat", votes}}))}});
        UseServer(server.port());
        EXPECT_TRUE(RunBlockingRequest(ctx, kKindVeroGet, ""));
        EXPECT_TRUE(RequestSucceeded);
        Outcome o;
        TForumContent content(dir.path().string() + "/");
        content.SetRawData(vero.Forum);
        try {
            content.Parse();
            o.forumRead = true;
        } catch (const EFieldFormat&) {
        }
        // The count is taken after a refused parse too: with the length 99999 the forum keeps one
        // item, while the polls keep none.
        o.items = content.Count();
        // The tree is built even after a refused parse, from the items it left behind, since these
        // steps must come to an end whatever was read.
        TThreadTree tree;
        content.FillTree(tree);
        content.OrderThreads(tree);
        content.BuildThreadPage(tree);
        TPolls p;
        p.SetPollData(vero.Polls);
        p.SetVoteData(vero.Votes);
        try {
            p.Parse();
            o.pollsRead = true;
        } catch (const EFieldFormat&) {
        }
        o.polls = p.Count();
        return o;
    }
};

TEST_F(VeroHostileTest, BrokenTextsEndInAFormatErrorOrWhatTheyHold) {
    const std::string record = Field("1") + Field("0") + Field("1") + Field("Root") + Field("") + Field("b") +
                               Field("46000.5") + Field("me");
    // The four digits in front give the fields of each record, not the number of records: 0002
    // with eight fields makes four items. There item 5 names itself as parent, and 6, 7 and 8 hang
    // below it in a chain. A count with no records after it, such as 0005 alone, is valid and
    // holds no polls.
    struct Case {
        const char* name;
        std::string forum, pollText, voteText;
        bool forumRead;
        int items;
        bool pollsRead;
        int polls;
    };
    const Case cases[] = {
        {"well formed", "0008" + record, "0005" + Field("1") + Field("0") + Field("1") + Field("2") + Field("Q?"),
         "0003" + Field("1") + Field("1") + Field("9"), true, 1, true, 1},
        {"lengths far beyond the text", "0008" + std::string("99999") + "x", "0005" + std::string("99999") + "y",
         "0003" + std::string("99999"), false, 1, false, 0},
        {"negative counts", "-008" + record, "-005" + Field("1"), "-003" + Field("1"), false, 0, false, 0},
        {"counts of zero with data", "0000" + record, "0000" + Field("1"), "0000", false, 0, false, 0},
        {"no count at all", "<html>", "UNKNOWN", "", false, 0, false, 0},
        {"a reply to itself and a deep chain",
         "0002" + Field("5") + Field("5") + Field("6") + Field("5") + Field("7") + Field("6") + Field("8") + Field("7"),
         "0005", "0003", true, 4, true, 0},
    };
    for (const auto& c : cases) {
        const Outcome o = Load(c.forum, c.pollText, c.voteText);
        EXPECT_EQ(o.forumRead, c.forumRead) << c.name;
        EXPECT_EQ(o.items, c.items) << c.name;
        EXPECT_EQ(o.pollsRead, c.pollsRead) << c.name;
        EXPECT_EQ(o.polls, c.polls) << c.name;
    }
}

TEST_F(VeroHostileTest, AMissingEntryGivesUnknownAndAFailedLoad) {
    ScriptedServer server({{Stream("vero.zip", Zip(dir, {{"forum.dat", "0008"}}))}});
    UseServer(server.port());
    ASSERT_TRUE(RunBlockingRequest(ctx, kKindVeroGet, ""));
    // The request runs to its end, hence the true result above, but the load counts as failed
    // because two of the three entries are not in the archive.
    EXPECT_FALSE(RequestSucceeded);
    EXPECT_EQ(vero.Forum, "0008");
    EXPECT_EQ(vero.Polls, "UNKNOWN");
    TPolls p;
    p.SetPollData(vero.Polls);
    p.SetVoteData(vero.Votes);
    // UNKNOWN has no leading field count, so it is refused as broken text and does not pass for an
    // empty list of polls.
    EXPECT_THROW(p.Parse(), EFieldFormat);
}
