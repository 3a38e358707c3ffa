#pragma once
// The server's data: the records it keeps and the store interface over them.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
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

// What an upload is held to beside the item limit; a negative bound is no bound.
struct TUploadRules {
    std::string PeerKey;           // the uploader's AddressKey
    std::int64_t ItemsPerDay = -1; // new items one address may add within 24 hours
    std::int64_t BytesPerDay = -1; // the text of those items
    std::int64_t TextLimit = -1;   // the text of all shared items together
};

// Result of an upload: how many items were new, or that they would pass the item limit or the
// text limit (then none is stored), or that the address's day was used up (then the new items
// up to that point are stored and the rest is not).
struct TAddResult {
    int Added = 0;
    bool OverLimit = false;
    bool OverText = false; // OverLimit by the text limit, not the item limit
    bool OverQuota = false;
    std::int64_t Stored = 0;      // items stored before the upload
    std::int64_t Limit = 0;
    std::int64_t StoredBytes = 0; // their text
    std::int64_t TextLimit = -1;
    int LeftOver = 0;             // items not looked at once the day was used up
};

// What a forum post is held to; a negative bound is no bound.
struct TPostRules {
    std::string PeerKey;
    std::int64_t PostsPerDay = -1;
    std::int64_t BytesPerDay = -1; // subject, severity, text and author of the day's posts
    std::int64_t ForumLimit = -1;  // the same of every message together
    std::int64_t MaxMessages = -1; // messages, the root included
    int MaxDepth = 0;              // 0: replies as deep as they come
};

enum class EPostResult { Stored, NoParent, OverQuota, ForumFull };

struct TPostResult {
    EPostResult Result = EPostResult::Stored;
    std::int64_t ID = 0;
    std::int64_t ParentID = 0; // where the message went: a reply past MaxDepth goes beside its parent
};

// What a forum message counts for against the limits.
std::int64_t MessageTextBytes(const TForumMessage& m);

// Where a reply to `parentID` (0: a new thread) goes, and its depth: under the parent, or, when
// the parent is `maxDepth` deep (0: no bound), beside it, going up to the first message less
// deep. `find` gives a message's parent and depth, nullopt when there is no such message. Not
// Found when the parent is missing.
struct TReplyPlace {
    bool Found = false;
    std::int64_t ParentID = 0;
    int Depth = 1;
};
TReplyPlace PlaceReply(std::int64_t parentID, int maxDepth,
                       const std::function<std::optional<std::pair<std::int64_t, int>>(std::int64_t)>& find);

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
    // the new ones would take the list past ItemLimit or the rules' TextLimit. New items past
    // the address's day (the rules' ItemsPerDay, BytesPerDay) are not stored; those before are.
    virtual TAddResult AddBlacklistItems(const std::vector<TBlacklistItem>& items, const std::string& uploader,
                                         double now, const TUploadRules& rules = {}) = 0;
    // The most shared items kept; by default what one download reply can carry to the program.
    virtual std::int64_t ItemLimit() = 0;
    virtual void SetItemLimit(std::int64_t limit) = 0;
    // What the upgrade that cleaned stored items of line breaks and NULs did, in order.
    virtual std::vector<TCleanedItem> CleanedItems() = 0;
    virtual std::vector<TStoredBlacklistItem> BlacklistItems() = 0;
    virtual bool RemoveBlacklistItem(const std::string& text, int type) = 0;
    // Removes every item uploaded from addresses with this AddressKey; returns how many went.
    virtual int RemoveBlacklistItemsFrom(const std::string& peerKey) = 0;
    // The text of all shared items together.
    virtual std::int64_t SharedTextBytes() = 0;

    // Stores the message under its parent (0: a new thread) unless the rules refuse it; a reply
    // to a message MaxDepth deep goes beside that message. Message.Peer is the poster's address.
    virtual TPostResult PostMessage(const TForumMessage& message, const TPostRules& rules) = 0;
    // The same without rules; returns the new ID, 0 when the parent does not exist.
    std::int64_t AddMessage(const TForumMessage& message) { return PostMessage(message, {}).ID; }
    virtual bool MessageExists(std::int64_t id) = 0;
    virtual std::vector<TForumMessage> Messages() = 0;
    // Removes the message and every reply below it; returns how many went. The root stays.
    virtual int RemoveMessage(std::int64_t id) = 0;
    // Removes every message posted from addresses with this AddressKey, with the replies below
    // them; returns how many went.
    virtual int RemoveMessagesFrom(const std::string& peerKey) = 0;
    // Removes every thread whose newest message was posted before `before`; returns how many
    // messages went.
    virtual int RemoveThreadsBefore(double before) = 0;
    // What all messages together count for against TPostRules::ForumLimit.
    virtual std::int64_t ForumTextBytes() = 0;
    static constexpr std::int64_t RootMessageID = 1;

    virtual EVoteResult AddVote(std::int64_t pollID, int answerID, const std::string& peer, const std::string& reason,
                                double now) = 0;
    virtual std::vector<TPollRecord> Polls() = 0;
    virtual std::int64_t AddPoll(const std::string& question, const std::vector<std::string>& answers,
                                 double added) = 0;
    virtual bool RemovePoll(std::int64_t pollID) = 0;

    // Stores the request; nullopt when the address (peer's AddressKey) already made
    // `perDay` requests within 24 hours (a negative `perDay` is no bound).
    virtual std::optional<std::int64_t> AddPollRequest(const std::string& question,
                                                       const std::vector<std::string>& answers,
                                                       const std::string& peer, double now, int perDay = -1) = 0;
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
// LF or NUL (which cut every download short) cleaned, and what was done recorded; 3: the
// address key of every item, message and poll request (per-address quotas), the depth of every
// message, and votes keyed by address key.
inline constexpr int kSchemaVersion = 3;
// The address an uploader record "name (address)" ends with; empty when none.
std::string UploaderAddress(const std::string& uploader);
// The depth of every message (the root 0, a thread's first message 1), by ID, from
// (ID, parent ID) pairs; a message whose parent is missing counts as a thread's first.
// Iterative: the chain may be as long as the table.
std::vector<std::pair<std::int64_t, int>> MessageDepths(const std::vector<std::pair<std::int64_t, std::int64_t>>& parents);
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
