#pragma once
// The server's data in PostgreSQL, through libpq. Any number of server processes may share one
// database: uniqueness lives in constraints (ON CONFLICT), every multi-row change is one
// transaction, and the reply caches follow generation counters kept in the database itself.
// Texts are stored as bytea, so the bytes come back exactly whatever the database's encoding.

#include "server/ServerStore.h"

#include <condition_variable>
#include <mutex>

typedef struct pg_conn PGconn;

namespace pw::server {

class TPgStore final : public TServerStore {
  public:
    // `uri` is a libpq connection URI ("postgresql://user@host:port/db"). Creates or upgrades the
    // schema; throws EStoreError (the message never shows a password).
    // Up to `maxConnections` requests talk to the database at once, each on its own connection.
    explicit TPgStore(const std::string& uri, int maxConnections = 8);
    ~TPgStore() override;
    TPgStore(const TPgStore&) = delete;
    TPgStore& operator=(const TPgStore&) = delete;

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
    class TParams;
    class TResult;
    class TTransaction;
    class TLease;
    static TResult Run(PGconn* c, const char* sql, const TParams& params);
    static TResult Run(PGconn* c, const char* sql);
    // Several statements without parameters (the schema).
    static void Script(PGconn* c, const char* sql);
    PGconn* Connect();
    PGconn* Acquire();
    void Release(PGconn* c);
    void CreateSchema();
    static void UpgradeSchema(PGconn* c, int from);
    static void CleanStoredItems(PGconn* c);
    static void KeyStoredRecords(PGconn* c);
    static std::int64_t ItemLimitLocked(PGconn* c);
    static std::uint64_t Generation(PGconn* c, const char* name);
    static void Bump(PGconn* c, const char* name);
    static std::int64_t AddPollLocked(PGconn* c, const std::string& question, const std::vector<std::string>& answers,
                                      double added);

    std::string uri_;
    int maxConnections_;
    std::mutex mutex_;
    std::condition_variable freed_;
    std::vector<PGconn*> idle_;
    int open_ = 0;
};

// The URI with any password replaced by "***", for messages and logs.
std::string RedactDatabaseUri(const std::string& uri);

} // namespace pw::server
