// Polls: the poll and vote texts, the active poll and the result percentages.

#include "base/DateTime.h"
#include "core/FieldText.h"
#include "core/Polls.h"

#include "support/FieldText.h"

#include <gtest/gtest.h>

using namespace pw;
using pw::test::Field;

namespace {
// Answer 0 makes the record a poll's question with its date; the other numbers used here make it
// an answer of that poll. std::to_string writes six decimals, so 46000.5 goes in as 46000.500000.
std::string PollRecord(int poll, int answer, double added, const std::string& text) {
    return Field(std::to_string(poll)) + Field(std::to_string(answer)) + Field(std::to_string(added)) + Field("0") +
           Field(text);
}
std::string VoteRecord(int poll, int answer, int count) {
    return Field(std::to_string(poll)) + Field(std::to_string(answer)) + Field(std::to_string(count));
}
} // namespace

TEST(Polls, ParsesPollsAnswersAndCountsInTextOrder) {
    TPolls p;
    // The header of poll 2 comes after one of its answers; poll 3 has no question.
    p.SetPollData("0005" + PollRecord(2, 1, 0, "Red") + PollRecord(1, 0, 46000.5, "Best editor?") +
                  PollRecord(1, 1, 0, "vi") + PollRecord(2, 0, 46001, "Colour?") + PollRecord(1, 2, 0, "emacs") +
                  PollRecord(2, 2, 0, "Blue") + PollRecord(3, 1, 0, "orphan answer"));
    // Only the first three match an answer: poll 7 and answer 9 of poll 1 do not exist, so their
    // votes are dropped and poll 1 totals 1 + 3 = 4.
    p.SetVoteData("0003" + VoteRecord(1, 1, 1) + VoteRecord(1, 2, 3) + VoteRecord(2, 2, 9) + VoteRecord(7, 1, 4) +
                  VoteRecord(1, 9, 4));
    p.Parse();
    ASSERT_EQ(p.Count(), 3);
    // Polls are placed by the first record that names them, question or answer, so poll 2 is at
    // index 0 and poll 1 at index 1.
    const TPoll& colour = p.Items(0);
    EXPECT_EQ(colour.PollID, 2);
    EXPECT_EQ(colour.Question, "Colour?");
    ASSERT_EQ(colour.Answers.Count(), 2);
    EXPECT_EQ(colour.Answers.Items(0).AnswerText, "Red");
    EXPECT_EQ(colour.Answers.Items(1).Votes, 9);
    const TPoll& editor = p.Items(1);
    EXPECT_DOUBLE_EQ(editor.Added, 46000.5);
    EXPECT_EQ(editor.Answers.TotalVotes(), 4);
    EXPECT_EQ(p.Items(2).Question, "");
    EXPECT_THROW(p.Items(3), EPollIndex);
    EXPECT_THROW(editor.Answers.Items(2), EPollIndex);
    try {
        p.Items(-4);
    } catch (const EPollIndex& e) {
        EXPECT_STREQ(e.what(), "Index out of bounds (-4)");
    }
    // No poll is current after a parse until SetCurrent picks one, by index and not by PollID.
    EXPECT_EQ(p.CurrentPoll(), nullptr);
    p.SetCurrent(1);
    EXPECT_EQ(p.CurrentPoll(), &p.Items(1));
}

TEST(Polls, ActivePollIsTheNewestThatHasStarted) {
    // This is noon. Adding 0.4 of a day gives 21:36 on the same date, which counts as started
    // because the day decides and not the hour.
    const double today = EncodeDate(2026, 12, 15) + 0.5;
    struct Case {
        const char* name;
        std::vector<double> added;
        int expected;
    };
    const Case cases[] = {
        {"none", {}, -1},
        {"yesterday and tomorrow", {today - 1, today + 1}, 0},
        {"tomorrow first, yesterday second", {today + 1, today - 1}, 0},
        {"only tomorrow", {today + 1}, 0},
        {"later today counts as started", {today - 3, today + 0.4}, 1},
        {"newest started wins", {today - 5, today - 1, today - 3}, 1},
    };
    for (const auto& c : cases) {
        TPolls p;
        std::string text = "0005";
        int id = 1;
        for (double a : c.added)
            text += PollRecord(id++, 0, a, "Q");
        p.SetPollData(text);
        p.SetVoteData("0003");
        p.Parse();
        // The result is -1 when there are no polls, but a single poll dated tomorrow is still
        // chosen.
        EXPECT_EQ(p.DefaultPollIndex(today), c.expected) << c.name;
    }
}

TEST(Polls, PercentagesRoundHalvesToEven) {
    struct Case {
        long long votes, total;
        const char* text;
    };
    // 12.5 goes down to 12 and 37.5 up to 38, each to its even neighbour; likewise 0.5 gives 0 and
    // 1.5 gives 2. A poll without votes, 0 of 0, gives 0%.
    const Case cases[] = {{1, 4, "25%"}, {2, 4, "50%"}, {1, 8, "12%"}, {3, 8, "38%"}, {0, 0, "0%"},
                          {1, 3, "33%"}, {2, 3, "67%"}, {1, 200, "0%"}, {3, 200, "2%"}, {7, 7, "100%"}};
    for (const auto& c : cases)
        EXPECT_EQ(VotePercentText(c.votes, c.total), c.text) << c.votes << "/" << c.total;
}
