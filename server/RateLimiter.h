#pragma once
// Writes (uploads, posts, votes) per client address: a bucket of `Burst` writes that refills
// at `PerMinute`, so one client cannot flood the store while ordinary use never notices.
// Thread-safe; the table of addresses is pruned of full buckets when it grows.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <unordered_map>

namespace pw::server {

struct TRateLimits {
    double Burst = 30;
    double PerMinute = 60;
};

class TRateLimiter {
  public:
    using Clock = std::chrono::steady_clock;
    explicit TRateLimiter(TRateLimits limits) : limits_(limits) {}
    // Takes one write from the address's bucket; false when it is empty.
    bool Allow(const std::string& address, Clock::time_point now = Clock::now());

  private:
    struct TBucket {
        double Tokens;
        Clock::time_point Updated;
    };
    void Refill(TBucket& b, Clock::time_point now) const;

    TRateLimits limits_;
    std::mutex mutex_;
    std::unordered_map<std::string, TBucket> buckets_;
};

} // namespace pw::server
