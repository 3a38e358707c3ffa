/*
 * Puts the server's blacklist, forum, poll and info records behind the TServerStore interface, in
 * one class that holds the raw SQLite handle, its mutex and a few in-memory counters. Callers use
 * the public overrides and pass in the current time and the limits to apply. std::mutex is not
 * recursive, so code that already holds mutex_ must not call a method that locks it again;
 * ItemLimit, ForumTextBytes and AddPoll each have a private twin ending in Locked.
 */
#pragma once
// The server's data in one SQLite file (WAL): one connection, serialised by a mutex. Other
// processes (the admin command) may change the file meanwhile; its data version notices that.

#include "server/ServerStore.h"

#include <mutex>

// Declared at global scope because the library's own type lives there; inside pw::server this
// would name a different type.
struct sqlite3;

namespace pw::server {

class TSqliteStore final : public TServerStore {
  public:
    // Opens or creates the file; throws EStoreError.
    explicit TSqliteStore(const std::string& path);
    ~TSqliteStore() override;
    // A copy would leave two objects holding the same db_ handle. Declaring these also means the
    // class gets no implicit move.
    TSqliteStore(const TSqliteStore&) = delete;
    TSqliteStore& operator=(const TSqliteStore&) = delete;

    std::uint64_t BlacklistGeneration() override;
    std::uint64_t VeroGeneration() override;
    TAddResult AddBlacklistItems(const std::vector<TBlacklistItem>& items, const std::string& uploader, double now,
                                 const TUploadRules& rules) override;
    std::int64_t ItemLimit() override;
    void SetItemLimit(std::int64_t limit) override;
    std::vector<TCleanedItem> CleanedItems() override;
    std::vector<TStoredBlacklistItem> BlacklistItems() override;
    bool RemoveBlacklistItem(const std::string& text, int type) override;
    int RemoveBlacklistItemsFrom(const std::string& peerKey) override;
    std::int64_t SharedTextBytes() override;
    TPostResult PostMessage(const TForumMessage& message, const TPostRules& rules) override;
    bool MessageExists(std::int64_t id) override;
    std::vector<TForumMessage> Messages() override;
    int RemoveMessage(std::int64_t id) override;
    int RemoveMessagesFrom(const std::string& peerKey) override;
    int RemoveThreadsBefore(double before) override;
    std::int64_t ForumTextBytes() override;
    EVoteResult AddVote(std::int64_t pollID, int answerID, const std::string& peer, const std::string& reason,
                        double now) override;
    std::vector<TPollRecord> Polls() override;
    std::int64_t AddPoll(const std::string& question, const std::vector<std::string>& answers, double added) override;
    bool RemovePoll(std::int64_t pollID) override;
    std::optional<std::int64_t> AddPollRequest(const std::string& question, const std::vector<std::string>& answers,
                                               const std::string& peer, double now, int perDay) override;
    std::vector<TPollRequest> PollRequests() override;
    std::optional<std::int64_t> ApprovePollRequest(std::int64_t requestID, double added) override;
    bool RejectPollRequest(std::int64_t requestID) override;
    std::optional<std::string> Info(const std::string& key) override;
    void SetInfo(const std::string& key, const std::string& value) override;
    bool IntegrityOk() override;
    int SchemaVersion() override;

  private:
    class TStatement;
    class TTransaction;
    void Exec(const char* sql);
    void CreateSchema();
    void UpgradeSchema();
    void CleanStoredItems();
    void KeyStoredRecords();
    // SQLite cannot bind identifiers as statement parameters, so these strings have to be fixed
    // text from the code, not request data.
    void AddColumn(const char* table, const char* column, const char* declaration);
    std::int64_t ForumTextBytesLocked();
    std::int64_t ItemLimitLocked();
    void CheckExternalChanges();
    std::int64_t AddPollLocked(const std::string& question, const std::vector<std::string>& answers, double added);

    std::mutex mutex_;
    sqlite3* db_ = nullptr;
    // SQLite's data version can only be compared between reads on one connection, so this value
    // belongs to db_ and means nothing for another handle.
    std::int64_t dataVersion_ = -1;
    std::uint64_t blacklistGeneration_ = 1;
    std::uint64_t veroGeneration_ = 1;
};

} // namespace pw::server
