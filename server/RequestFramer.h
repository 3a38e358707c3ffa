#pragma once
// Reads one framed request from a byte stream: a decimal line count on a line of its own,
// then that many lines. Lines end at LF; a CR right before the LF is dropped.
// Everything a client can make the reader hold is bounded by TFrameLimits.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pw::server {

struct TFrameLimits {
    std::size_t MaxLineLength = 128 * 1024;
    std::size_t MaxLines = 250000;
    std::size_t MaxRequestBytes = 16 * 1024 * 1024;
};

enum class EFrameState { NeedMore, Complete, Error };

class TRequestFramer {
  public:
    explicit TRequestFramer(TFrameLimits limits = {});

    // Consumes bytes. Once Complete or Error, further input is ignored (one request per connection).
    EFrameState Feed(std::string_view data);
    EFrameState State() const { return state_; }
    // True while nothing at all has arrived.
    bool Empty() const { return received_ == 0; }

    const std::vector<std::string>& Lines() const { return lines_; }
    const std::string& Error() const { return error_; }

  private:
    EFrameState Fail(std::string message);
    EFrameState CompleteLine();

    TFrameLimits limits_;
    EFrameState state_ = EFrameState::NeedMore;
    std::size_t received_ = 0;
    bool haveCount_ = false;
    std::size_t expected_ = 0;
    std::string current_;
    std::vector<std::string> lines_;
    std::string error_;
};

} // namespace pw::server
