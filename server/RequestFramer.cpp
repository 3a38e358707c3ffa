/*
 * Collects input across calls until a whole request is there. Feed cuts at LF and enforces the
 * size limits, and CompleteLine takes the first line as the count and stores the rest until that
 * many have come.
 */
#include "server/RequestFramer.h"

#include "base/TextUtil.h"

#include <algorithm>

namespace pw::server {

TRequestFramer::TRequestFramer(TFrameLimits limits) : limits_(limits) {}

EFrameState TRequestFramer::Fail(std::string message) {
    error_ = std::move(message);
    state_ = EFrameState::Error;
    lines_.clear();
    current_.clear();
    return state_;
}

EFrameState TRequestFramer::CompleteLine() {
    if (!current_.empty() && current_.back() == '\r') current_.pop_back();
    if (!haveCount_) {
        std::string count = Trim(current_);
        current_.clear();
        if (count.empty() || count.find_first_not_of("0123456789") != std::string::npos)
            return Fail("Malformed line count");
        // More digits than any allowed count has: too large, whatever the value.
        if (count.size() > 9 || std::stoul(count) > limits_.MaxLines) return Fail("Request too large");
        haveCount_ = true;
        expected_ = std::stoul(count);
        // The count is only a claim by the client, so the memory set aside for it in advance is
        // capped.
        lines_.reserve(std::min<std::size_t>(expected_, 1024));
    } else {
        lines_.push_back(std::move(current_));
        current_.clear();
    }
    // A count of 0 completes at once with no lines.
    if (lines_.size() == expected_) state_ = EFrameState::Complete;
    return state_;
}

EFrameState TRequestFramer::Feed(std::string_view data) {
    if (state_ != EFrameState::NeedMore) return state_;
    while (!data.empty()) {
        std::size_t lf = data.find('\n');
        std::size_t take = lf == std::string_view::npos ? data.size() : lf;
        // The 1 stands for the LF, counted even before it arrives.
        if (received_ + take + 1 > limits_.MaxRequestBytes) return Fail("Request too large");
        // The CR before LF is not part of the line, so allow one byte for it.
        if (current_.size() + take > limits_.MaxLineLength + 1) return Fail("Line too long");
        current_.append(data.substr(0, take));
        received_ += take;
        if (lf == std::string_view::npos) break;
        ++received_;
        data.remove_prefix(lf + 1);
        // Now the line's end is known, so the spare byte is granted only to a real CR. With a
        // limit of 4, "abcd" plus CR passes, and "abcde" fails here after passing the first check.
        if (current_.size() > limits_.MaxLineLength + (current_.ends_with('\r') ? 1 : 0)) return Fail("Line too long");
        if (CompleteLine() != EFrameState::NeedMore) return state_;
    }
    return state_;
}

} // namespace pw::server
