#pragma once
// One poll with its answers (TVote, TVotes, TPoll), owned by TPolls.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pw {

struct TVote {
    std::int32_t AnswerID = 0;
    std::string AnswerText;
    std::int32_t Votes = 0;
};

class TVotes {
  public:
    TVote& Add(std::int32_t answerID, std::string text);
    void Clear() { items_.clear(); }
    int Count() const { return static_cast<int>(items_.size()); }
    // EPollIndex outside 0..Count-1.
    TVote& Items(int index) const;
    TVote* FindAnswer(std::int32_t answerID) const;
    // The sum of all counts (wide: counts come from the server).
    std::int64_t TotalVotes() const;

  private:
    std::vector<std::unique_ptr<TVote>> items_;
};

struct TPoll {
    std::string Question;
    double Added = 0.0;
    double SecondDate = 0.0;
    TVotes Answers;
    std::int32_t PollID = 0;
};

// Share of `votes` in `total` as a whole percentage, halves to even; none when total is 0.
// What the results bars show ("12%" for 1 of 8).
std::string VotePercentText(std::int64_t votes, std::int64_t total);

} // namespace pw
