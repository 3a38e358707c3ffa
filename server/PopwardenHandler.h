#pragma once
// The Popwarden requests: parses the command lines, talks to the store and builds replies.
// Large replies (the shared blacklists, the forum archive) are cached until their data changes.

#include "server/RateLimiter.h"
#include "server/RequestHandler.h"
#include "server/ServerStore.h"

#include <cstdint>
#include <mutex>

namespace pw::server {

// Bounds on what one request may store.
struct TContentLimits {
    std::size_t MaxItemLength = 2048;
    std::size_t MaxNameLength = 100;
    std::size_t MaxSubjectLength = 200;
    std::size_t MaxSeverityLength = 50;
    std::size_t MaxBodyLength = 65536;
    std::size_t MaxReasonLength = 4096;
    std::size_t MaxQuestionLength = 500;
    std::size_t MaxAnswers = 50;
    std::size_t MaxAnswerLength = 500;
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
