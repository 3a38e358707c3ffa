#pragma once
// TPolls: every poll with its answers and counts, parsed from the server's poll and vote texts
// (the field coding of the forum text), and the choice of the active poll.

#include "base/Exceptions.h"
#include "core/Poll.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pw {

// An index outside a poll list ("Index out of bounds (%d)").
class EPollIndex : public Exception {
  public:
    explicit EPollIndex(long long index);
    const char* className() const noexcept override { return "EListError"; }
};

class TPolls {
  public:
    void SetPollData(std::string text) { PollData_ = std::move(text); }
    void SetVoteData(std::string text) { VoteData_ = std::move(text); }

    // Rebuilds the polls from both texts. EFieldFormat when a text has no valid count (also
    // "UNKNOWN" or an empty text) or a length field is not a number.
    void Parse();
    void ClearPolls();
    TPoll& AddPoll(std::int32_t pollID);
    int Count() const { return static_cast<int>(polls_.size()); }
    TPoll& Items(int index) const;

    std::int32_t Current() const { return Current_; }
    TPoll* CurrentPoll() const;
    void SetCurrent(int index) { Current_ = index; }
    // The most recently added poll that has started by `today`, else the first; -1 without polls.
    int DefaultPollIndex(double today) const;

  private:
    std::vector<std::unique_ptr<TPoll>> polls_;
    std::string PollData_;
    std::string VoteData_;
    std::int32_t Current_ = -1;
};

} // namespace pw
