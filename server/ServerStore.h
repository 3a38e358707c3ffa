#pragma once
// The server's data: the records it keeps and the store interface over them.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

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
// The text with each CR, LF and NUL made a blank, trimmed of blanks.
std::string CleanedItemText(std::string_view text);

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

// The server's data behind one interface, with two stores: SQLite (one file, the default) and
// PostgreSQL (shared by any number of server processes). Every statement uses bound parameters.
// Implementations are thread-safe. Other processes may change the data meanwhile; the
// generation counters notice that, so cached replies are never served stale after a write.
class TServerStore {
  public:
    virtual ~TServerStore() = default;

    // Change counters for reply caches: they grow with every change of that data, whoever made it.
    virtual std::uint64_t BlacklistGeneration() = 0;
    virtual std::uint64_t VeroGeneration() = 0;

    // Inserts the items not yet stored (compared without regard to case), all or none: none when
    // the new ones would take the list past ItemLimit.
    virtual TAddResult AddBlacklistItems(const std::vector<TBlacklistItem>& items, const std::string& uploader,
                                         double now) = 0;
    // The most shared items kept; by default what one download reply can carry to the program.
    virtual std::int64_t ItemLimit() = 0;
    virtual void SetItemLimit(std::int64_t limit) = 0;
    // What the upgrade that cleaned stored items of line breaks and NULs did, in order.
    virtual std::vector<TCleanedItem> CleanedItems() = 0;
    virtual std::vector<TStoredBlacklistItem> BlacklistItems() = 0;
    virtual bool RemoveBlacklistItem(const std::string& text, int type) = 0;

    virtual std::int64_t AddMessage(const TForumMessage& message) = 0;
    virtual bool MessageExists(std::int64_t id) = 0;
    virtual std::vector<TForumMessage> Messages() = 0;
    // Removes the message and every reply below it; returns how many went. The root stays.
    virtual int RemoveMessage(std::int64_t id) = 0;
    static constexpr std::int64_t RootMessageID = 1;

    virtual EVoteResult AddVote(std::int64_t pollID, int answerID, const std::string& peer, const std::string& reason,
                                double now) = 0;
    virtual std::vector<TPollRecord> Polls() = 0;
    virtual std::int64_t AddPoll(const std::string& question, const std::vector<std::string>& answers,
                                 double added) = 0;
    virtual bool RemovePoll(std::int64_t pollID) = 0;

    virtual std::int64_t AddPollRequest(const std::string& question, const std::vector<std::string>& answers,
                                        const std::string& peer, double now) = 0;
    virtual std::vector<TPollRequest> PollRequests() = 0;
    // Turns the request into a poll; nullopt when there is no such request.
    virtual std::optional<std::int64_t> ApprovePollRequest(std::int64_t requestID, double added) = 0;
    virtual bool RejectPollRequest(std::int64_t requestID) = 0;

    virtual std::optional<std::string> Info(const std::string& key) = 0;
    virtual void SetInfo(const std::string& key, const std::string& value) = 0;

    virtual bool IntegrityOk() = 0;
    // Version of the schema the store holds (created or upgraded at opening).
    virtual int SchemaVersion() = 0;
};

// The schema version this program creates and upgrades to. 1: the first; 2: items holding CR,
// LF or NUL (which cut every download short) cleaned, and what was done recorded.
inline constexpr int kSchemaVersion = 2;
// A poll request's answers are kept as one text, a line each.
std::string JoinPollAnswers(const std::vector<std::string>& lines);
std::vector<std::string> SplitPollAnswers(const std::string& text);

// The item limit stored under InfoItemLimit, or the default when none (or no number) is stored.
std::int64_t ItemLimitOf(const std::optional<std::string>& stored);

// Opens the store a `--database` value names: "postgresql://..." or "postgres://..." (a libpq
// connection URI) is PostgreSQL, anything else a SQLite file (created when missing).
// Throws EStoreError.
std::unique_ptr<TServerStore> OpenServerStore(const std::string& database);
// True when the value names a PostgreSQL database.
bool IsPostgresDatabase(const std::string& database);

// The current local time as days since 30 December 1899.
double NowDateTime();

} // namespace pw::server
