#pragma once
// The Popwarden requests: parses the command lines, talks to the store and builds replies.
// Large replies (the shared blacklists, the forum archive) are cached until their data changes.

#include "base/WireLimits.h"
#include "server/RateLimiter.h"
#include "server/RequestHandler.h"
#include "server/ServerStore.h"

#include <cstdint>
#include <mutex>

namespace pw::server {

// Bounds on what one request may store, and on what one address (AddressKey: an IPv4 address,
// an IPv6 /64) may store within 24 hours; a negative bound is none.
struct TContentLimits {
    std::size_t MaxItemLength = kMaxSharedItemBytes;
    std::size_t MaxNameLength = 100;
    std::size_t MaxSubjectLength = 200;
    std::size_t MaxSeverityLength = 50;
    std::size_t MaxBodyLength = kMaxMessageBytes;
    std::size_t MaxReasonLength = 4096;
    std::size_t MaxQuestionLength = 500;
    std::size_t MaxAnswers = 50;
    std::size_t MaxAnswerLength = 500;
    // New shared items per address and day, and their text.
    std::int64_t UploadItemsPerDay = 1000;
    std::int64_t UploadBytesPerDay = 256 * 1024;
    // Forum messages per address and day, and their text (subject, severity, text, author).
    std::int64_t PostsPerDay = 20;
    std::int64_t PostBytesPerDay = 256 * 1024;
    int PollRequestsPerDay = 5;
    // The text of all shared items, and of all forum messages.
    std::int64_t SharedTextBytes = kDefaultSharedTextBytes;
    std::int64_t ForumTextBytes = kDefaultForumTextBytes;
    std::int64_t ForumMessages = kDefaultForumMessages;
    int MaxReplyDepth = kMaxReplyDepth;
    TRateLimits Writes;
};

class TPopwardenHandler : public IRequestHandler {
  public:
    explicit TPopwardenHandler(TServerStore& store, TContentLimits limits = {});

    TReplyBytes HandleRequest(const std::vector<std::string>& lines, const std::string& peer) override;
    TReplyBytes FramingError(const std::string& reason) override;

    // The three texts of the forum archive, in their field format.
    std::string ForumText();
    std::string PollText();
    std::string VoteText();

  private:
    struct TCache {
        std::uint64_t Generation = 0;
        TReplyBytes Bytes;
    };

    std::string RetrieveBlacklists();
    std::string StoreBlacklists(const std::vector<std::string>& lines, const std::string& peer);
    std::string UpdateInfo();
    std::string StoreMessage(const std::vector<std::string>& lines, const std::string& peer);
    std::string Vote(const std::vector<std::string>& lines, const std::string& peer);
    std::string RequestPoll(const std::vector<std::string>& lines, const std::string& peer);
    std::string VeroArchive();
    std::string ServerMessage();
    TReplyBytes Cached(TCache& cache, std::uint64_t generation, std::string (TPopwardenHandler::*build)());

    TServerStore& store_;
    TContentLimits limits_;
    TRateLimiter writes_{limits_.Writes};
    std::mutex cacheMutex_;
    TCache blacklistCache_;
    TCache veroCache_;
};

} // namespace pw::server
