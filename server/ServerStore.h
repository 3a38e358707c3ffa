#pragma once
// The server's data in one SQLite file (WAL). Every statement uses bound parameters.
// Thread-safe: one connection, serialised by a mutex. Other processes (the admin command)
// may change the file meanwhile; the generation counters notice that.

#include <cstdint>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;

namespace pw::server {

class EStoreError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct TBlacklistItem {
    std::string Text;
    int Type = 0; // 0 caption blacklist, 1 URL blacklist
};

struct TStoredBlacklistItem {
    std::int64_t ID = 0;
    std::string Text;
    int Type = 0;
    std::string Uploader;
    double Uploaded = 0;
};

struct TForumMessage {
    std::int64_t ID = 0;
    std::int64_t ParentID = 0;
    int ItemType = 0;
    std::string Subject;
    std::string Severity;
    std::string Body;
    double Posted = 0;
    std::string Author;
    std::string Peer;
};

struct TPollAnswer {
    int AnswerID = 0;
    std::string Text;
    int Votes = 0;
};

struct TPollRecord {
    std::int64_t PollID = 0;
    std::string Question;
    double Added = 0;
    double SecondDate = 0;
    std::vector<TPollAnswer> Answers;
};

struct TPollRequest {
    std::int64_t ID = 0;
    std::string Question;
    std::vector<std::string> Answers;
    std::string Peer;
    double Requested = 0;
};

// What the cleaning of stored items at the schema upgrade did with one item.
struct TCleanedItem {
    std::int64_t ItemID = 0;
    int Type = 0;
    std::string Original;
    std::string Cleaned; // empty when the item was removed
    double CleanedAt = 0;
};

// A text the wire cannot carry as one line: CR, LF or NUL inside.
bool HoldsLineBreakOrNul(std::string_view text);

// Result of an upload: how many items were new, or that they would pass the item limit.
struct TAddResult {
    int Added = 0;
    bool OverLimit = false;
    std::int64_t Stored = 0; // items stored before the upload
    std::int64_t Limit = 0;
};

enum class EVoteResult { Accepted, AlreadyVoted, UnknownPoll, UnknownAnswer };

// Keys of the server information.
inline constexpr const char* InfoVersion = "version";
inline constexpr const char* InfoUpdatePage = "update_page";
inline constexpr const char* InfoServerMessage = "server_message";
inline constexpr const char* InfoItemLimit = "blacklist_item_limit";

class TServerStore {
  public:
    // Opens or creates the file; throws EStoreError.
    explicit TServerStore(const std::string& path);
    ~TServerStore();
    TServerStore(const TServerStore&) = delete;
    TServerStore& operator=(const TServerStore&) = delete;

    // Change counters for reply caches: they grow with every change of that data, whoever made it.
    std::uint64_t BlacklistGeneration();
    std::uint64_t VeroGeneration();

    // Inserts the items not yet stored (compared without regard to case), all or none: none when
    // the new ones would take the list past ItemLimit.
    TAddResult AddBlacklistItems(const std::vector<TBlacklistItem>& items, const std::string& uploader, double now);
    // The most shared items kept; by default what one download reply can carry to the program.
    std::int64_t ItemLimit();
    void SetItemLimit(std::int64_t limit);
    // What the upgrade that cleaned stored items of line breaks and NULs did, in order.
    std::vector<TCleanedItem> CleanedItems();
    std::vector<TStoredBlacklistItem> BlacklistItems();
    bool RemoveBlacklistItem(const std::string& text, int type);

    std::int64_t AddMessage(const TForumMessage& message);
    bool MessageExists(std::int64_t id);
    std::vector<TForumMessage> Messages();
    // Removes the message and every reply below it; returns how many went. The root stays.
    int RemoveMessage(std::int64_t id);
    static constexpr std::int64_t RootMessageID = 1;

    EVoteResult AddVote(std::int64_t pollID, int answerID, const std::string& peer, const std::string& reason,
                        double now);
    std::vector<TPollRecord> Polls();
    std::int64_t AddPoll(const std::string& question, const std::vector<std::string>& answers, double added);
    bool RemovePoll(std::int64_t pollID);

    std::int64_t AddPollRequest(const std::string& question, const std::vector<std::string>& answers,
                                const std::string& peer, double now);
    std::vector<TPollRequest> PollRequests();
    // Turns the request into a poll; nullopt when there is no such request.
    std::optional<std::int64_t> ApprovePollRequest(std::int64_t requestID, double added);
    bool RejectPollRequest(std::int64_t requestID);

    std::optional<std::string> Info(const std::string& key);
    void SetInfo(const std::string& key, const std::string& value);

    bool IntegrityOk();

  private:
    class TStatement;
    class TTransaction;
    void Exec(const char* sql);
    void CreateSchema();
    void UpgradeSchema();
    void CleanStoredItems();
    std::int64_t ItemLimitLocked();
    void CheckExternalChanges();
    std::int64_t AddPollLocked(const std::string& question, const std::vector<std::string>& answers, double added);

    std::mutex mutex_;
    sqlite3* db_ = nullptr;
    std::int64_t dataVersion_ = -1;
    std::uint64_t blacklistGeneration_ = 1;
    std::uint64_t veroGeneration_ = 1;
};

// The current local time as days since 30 December 1899.
double NowDateTime();

} // namespace pw::server
