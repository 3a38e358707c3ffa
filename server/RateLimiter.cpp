/*
 * Keeps a token bucket per address and refills it from the time passed when it is next used, so no
 * timer is needed. Allow holds the mutex for the whole step, and Refill relies on that.
 */
#include "server/RateLimiter.h"

#include <algorithm>

namespace pw::server {

namespace {
constexpr std::size_t kPruneAbove = 10000;
}

void TRateLimiter::Refill(TBucket& b, Clock::time_point now) const {
    const double minutes = std::chrono::duration<double, std::ratio<60>>(now - b.Updated).count();
    // At 60 a minute, half a second adds 0.5 tokens; Burst caps the sum.
    if (minutes > 0) b.Tokens = std::min(limits_.Burst, b.Tokens + minutes * limits_.PerMinute);
    b.Updated = now;
}

bool TRateLimiter::Allow(const std::string& address, Clock::time_point now) {
    std::lock_guard lock(mutex_);
    if (buckets_.size() > kPruneAbove) {
        // A full bucket is the same as no bucket.
        std::erase_if(buckets_, [&](const auto& entry) {
            // Works on a copy, since the entry is const here.
            TBucket b = entry.second;
            Refill(b, now);
            return b.Tokens >= limits_.Burst;
        });
    }
    auto [it, added] = buckets_.try_emplace(address, TBucket{limits_.Burst, now});
    TBucket& b = it->second;
    Refill(b, now);
    if (b.Tokens < 1) return false;
    b.Tokens -= 1;
    return true;
}

} // namespace pw::server
