/*
 * Turns the two field-coded texts into polls with answers and counts, and chooses a poll to show.
 * Parse throws the old polls away, builds polls and answers from the poll text, and only then
 * reads the vote text, because each count is put on an answer found by its pair of IDs. References
 * handed out earlier do not survive ClearPolls or Parse.
 */
#include "core/Polls.h"

#include "base/TextUtil.h"
#include "core/FieldText.h"

#include <cmath>
#include <unordered_map>

namespace pw {

EPollIndex::EPollIndex(long long index) : Exception("Index out of bounds (" + std::to_string(index) + ")") {}

TVote& TVotes::Add(std::int32_t answerID, std::string text) {
    auto v = std::make_unique<TVote>();
    v->AnswerID = answerID;
    v->AnswerText = std::move(text);
    items_.push_back(std::move(v));
    return *items_.back();
}

TVote& TVotes::Items(int index) const {
    if (index < 0 || index >= Count()) throw EPollIndex(index);
    return *items_[static_cast<std::size_t>(index)];
}

TVote* TVotes::FindAnswer(std::int32_t answerID) const {
    for (const auto& v : items_)
        if (v->AnswerID == answerID) return v.get();
    return nullptr;
}

std::int64_t TVotes::TotalVotes() const {
    std::int64_t total = 0;
    for (const auto& v : items_)
        total += v->Votes;
    return total;
}

std::string VotePercentText(std::int64_t votes, std::int64_t total) {
    if (total == 0) return "0%";
    const double share = static_cast<double>(votes) / static_cast<double>(total) * 100.0;
    // With the default rounding mode 3 of 8 is 37.5 and gives "38%", while 1 of 8 is 12.5 and
    // gives "12%".
    return IntToStr(static_cast<std::int64_t>(std::nearbyint(share))) + "%";
}

void TPolls::ClearPolls() {
    polls_.clear();
}

TPoll& TPolls::AddPoll(std::int32_t pollID) {
    polls_.push_back(std::make_unique<TPoll>());
    polls_.back()->PollID = pollID;
    return *polls_.back();
}

TPoll& TPolls::Items(int index) const {
    if (index < 0 || index >= Count()) throw EPollIndex(index);
    return *polls_[static_cast<std::size_t>(index)];
}

// Current_ is not reset when the polls are rebuilt, so an index left over from a longer list
// yields null here.
TPoll* TPolls::CurrentPoll() const {
    if (Current_ < 0 || Current_ >= Count()) return nullptr;
    return polls_[static_cast<std::size_t>(Current_)].get();
}

void TPolls::Parse() {
    ClearPolls();
    // The first poll with an ID, found without a search per record.
    std::unordered_map<std::int32_t, TPoll*> byId;
    // The pointers stay valid while more answers are added, since TVotes holds each TVote in its
    // own allocation.
    std::unordered_map<std::uint64_t, TVote*> answers;
    auto key = [](std::int32_t poll, std::int32_t answer) {
        // The casts to 32 bits stop a negative answer ID from spreading its sign into the poll's
        // half of the key.
        return (std::uint64_t(std::uint32_t(poll)) << 32) | std::uint32_t(answer);
    };
    TFieldReader polls(PollData_);
    while (!polls.AtEnd()) {
        std::int32_t pollID = 0, answerID = 0;
        double added = 0, second = 0;
        std::string text;
        for (int field = 1; field <= polls.FieldsPerRecord(); ++field) {
            std::string value = polls.Next();
            switch (field) {
            case 1: pollID = FieldInt(value); break;
            case 2: answerID = FieldInt(value); break;
            case 3: added = FieldDate(value, 2.0); break;
            case 4: second = FieldDate(value, 3.0); break;
            case 5: text = std::move(value); break;
            default: break;
            }
        }
        // An answer may come before its poll's own record: whichever is first creates the poll,
        // the other completes it.
        TPoll*& poll = byId[pollID];
        if (!poll) poll = &AddPoll(pollID);
        if (answerID != 0) {
            TVote& v = poll->Answers.Add(answerID, std::move(text));
            // For a repeated pair of IDs emplace keeps the first answer, so that one receives the
            // votes.
            answers.emplace(key(pollID, answerID), &v);
        } else {
            poll->Added = added;
            poll->SecondDate = second;
            poll->Question = std::move(text);
        }
    }
    TFieldReader votes(VoteData_);
    while (!votes.AtEnd()) {
        std::int32_t pollID = 0, answerID = 0, count = 0;
        for (int field = 1; field <= votes.FieldsPerRecord(); ++field) {
            std::string value = votes.Next();
            if (field == 1) pollID = FieldInt(value);
            if (field == 2) answerID = FieldInt(value);
            if (field == 3) count = FieldInt(value);
        }
        auto it = answers.find(key(pollID, answerID));
        if (it != answers.end()) it->second->Votes = count;
    }
}

int TPolls::DefaultPollIndex(double today) const {
    if (polls_.empty()) return -1;
    const double todayDay = std::floor(today);
    int best = 0;
    for (int i = 0; i < Count(); ++i) {
        const TPoll& p = *polls_[static_cast<std::size_t>(i)];
        // Both sides are whole days, so a poll added at 45000.9 counts as started at 45000.2. On
        // equal dates the earlier entry stays.
        if (p.Added > Items(best).Added && std::trunc(p.Added) <= todayDay) best = i;
    }
    return best;
}

} // namespace pw
