/*
 * Keeps the server's blacklist, forum, polls and settings in PostgreSQL through a small pool of
 * connections. A call leases a connection, opens a transaction where several statements belong
 * together, sends SQL through Run and reads the reply through TResult. Methods that are handed a
 * connection, such as AddPollLocked, run inside their caller's transaction. Writes with limits
 * take an advisory lock first, then count, then insert. Changes to blacklist, forum or polls bump
 * a generation number before the commit. The constructor creates or upgrades the schema before any
 * other call can run.
 */
#include "server/PgStore.h"

#include "base/TextUtil.h"
#include "server/AddressKey.h"

#include <libpq-fe.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace pw::server {

namespace {

// libpq's messages end in a line break.
std::string WithoutTrailingBreak(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// Type ids of the parameters we send (pg_type.dat).
constexpr Oid kInt4 = 23;
// The type id has to fit the bytes TParams writes, four for int4 and eight for int8 and float8,
// because the server rejects a binary value of the wrong width.
constexpr Oid kInt8 = 20;
constexpr Oid kFloat8 = 701;
constexpr Oid kBytea = 17;
constexpr Oid kText = 25;

// Any one advisory lock number of our own: schema creation runs once, whoever starts first.
constexpr long long kSchemaLock = 0x506f7077617264; // "Popward"
// Uploads take this lock so the item limit holds across processes.
constexpr long long kUploadLock = 0x506f7075706c64; // "Popupld"
// Posts and poll requests take these, so the forum's limit and the quotas hold across processes.
constexpr long long kPostLock = 0x506f70706f7374;    // "Poppost"
// Each kind of write has its own number, so an upload does not hold up a post or a poll request.
constexpr long long kRequestLock = 0x506f7072657175; // "Popreq"

// The columns are bytea, so length counts bytes. PostMessage adds the result of MessageTextBytes
// to these sums, so both have to count the same four fields.
constexpr const char* kMessageBytes = "length(subject) + length(severity) + length(body) + length(author)";

// The cast to unsigned char matters: a plain char of 0xff could be sign-extended and set all the
// higher bits. The bytes 01 02 give 1 * 256 + 2 = 258.
std::uint64_t FromBigEndian(const char* p, int n) {
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

// Fills from the last byte backwards, so 258 in four bytes becomes 00 00 01 02.
void ToBigEndian(std::uint64_t v, char* p, int n) {
    for (int i = n - 1; i >= 0; --i) {
        p[i] = static_cast<char>(v & 0xff);
        v >>= 8;
    }
}



} // namespace

// Made for error messages: the password is replaced by three stars, while user, host and database
// stay readable.
std::string RedactDatabaseUri(const std::string& uri) {
    const auto scheme = uri.find("://");
    if (scheme == std::string::npos) return uri;
    const auto authorityEnd = uri.find_first_of("/?", scheme + 3);
    // Searching backwards from the end of the host part finds the last '@' there, so a password
    // that itself contains '@' is masked whole, and an '@' in the path or query is not taken for
    // the separator.
    const auto at = uri.rfind('@', authorityEnd == std::string::npos ? std::string::npos : authorityEnd);
    std::string out = uri;
    if (at != std::string::npos && at > scheme) {
        const auto colon = uri.find(':', scheme + 3);
        // The colon has to come before the '@'. In user@host:5432 it belongs to the port, and
        // there is nothing to mask.
        if (colon != std::string::npos && colon < at) out = uri.substr(0, colon + 1) + "***" + uri.substr(at);
    }
    // A password given as a query parameter.
    const auto pw = out.find("password=");
    if (pw != std::string::npos) {
        const auto end = out.find('&', pw);
        // Nine is the length of "password=". What follows the next '&' is kept.
        out = out.substr(0, pw + 9) + "***" + (end == std::string::npos ? "" : out.substr(end));
    }
    return out;
}

// Parameters in binary form: bytes as they are, numbers in network order.
class TPgStore::TParams {
  public:
    TParams& Bytes(const std::string& v) { return Add(v, kBytea); }
    TParams& Text(const std::string& v) { return Add(v, kText); }
    // The cast to unsigned keeps the bit pattern, so negative numbers arrive as the two's
    // complement the server expects.
    TParams& Int(std::int64_t v) {
        std::string b(8, '\0');
        ToBigEndian(static_cast<std::uint64_t>(v), b.data(), 8);
        return Add(std::move(b), kInt8);
    }
    TParams& Int4(int v) {
        std::string b(4, '\0');
        ToBigEndian(static_cast<std::uint32_t>(v), b.data(), 4);
        return Add(std::move(b), kInt4);
    }
    // Sends the exact bits of the double, so a time is not rounded on its way through text.
    TParams& Real(double v) {
        std::string b(8, '\0');
        ToBigEndian(std::bit_cast<std::uint64_t>(v), b.data(), 8);
        return Add(std::move(b), kFloat8);
    }

    int Count() const { return static_cast<int>(values_.size()); }
    const Oid* Types() const { return types_.data(); }
    // The pointers lead into values_, so they are valid only while this object lives and nothing
    // more is added. An empty string still gives a non-null pointer, which libpq sends as an empty
    // value and not as NULL; the NOT NULL columns depend on that.
    std::vector<const char*> Values() const {
        std::vector<const char*> out;
        for (const auto& v : values_)
            out.push_back(v.data());
        return out;
    }
    const int* Lengths() const { return lengths_.data(); }
    const int* Formats() const { return formats_.data(); }

  private:
    TParams& Add(std::string v, Oid type) {
        // The length has to be taken before the string is moved away. The four vectors grow
        // together, so index n in each describes parameter $n+1.
        lengths_.push_back(static_cast<int>(v.size()));
        values_.push_back(std::move(v));
        types_.push_back(type);
        // Format 1 is libpq's code for binary.
        formats_.push_back(1);
        return *this;
    }
    std::vector<std::string> values_;
    std::vector<Oid> types_;
    std::vector<int> lengths_;
    std::vector<int> formats_;
};

// A result in binary form; owns the PGresult.
class TPgStore::TResult {
  public:
    explicit TResult(PGresult* r) : r_(r) {}
    // The source gives up its pointer, so PQclear runs once for each result.
    TResult(TResult&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
    TResult& operator=(TResult&&) = delete;
    ~TResult() {
        if (r_) PQclear(r_);
    }
    int Rows() const { return PQntuples(r_); }
    // libpq gives the row count as text, empty for a command that has none, which counts as 0
    // here.
    int Changed() const {
        const char* n = PQcmdTuples(r_);
        return n && *n ? std::atoi(n) : 0;
    }
    // The column's width selects the type: count(*) and bigint have eight bytes, integer four,
    // smallint two. Going through the unsigned type of the same width keeps the sign, so FF FF FF
    // FE in an integer column reads as -2. NULL has length 0 and gives 0.
    std::int64_t Int(int row, int col) const {
        const int n = PQgetlength(r_, row, col);
        const char* p = PQgetvalue(r_, row, col);
        if (n == 8) return static_cast<std::int64_t>(FromBigEndian(p, 8));
        if (n == 4) return static_cast<std::int32_t>(static_cast<std::uint32_t>(FromBigEndian(p, 4)));
        if (n == 2) return static_cast<std::int16_t>(static_cast<std::uint16_t>(FromBigEndian(p, 2)));
        return 0;
    }
    double Real(int row, int col) const {
        if (PQgetlength(r_, row, col) != 8) return 0;
        return std::bit_cast<double>(FromBigEndian(PQgetvalue(r_, row, col), 8));
    }
    std::string Bytes(int row, int col) const {
        // The length is passed along because bytea may contain NUL bytes, at which a plain C
        // string would end.
        return std::string(PQgetvalue(r_, row, col), static_cast<std::size_t>(PQgetlength(r_, row, col)));
    }

  private:
    PGresult* r_;
};

// Rolls back unless committed, so an error leaves the data as it was.
class TPgStore::TTransaction {
  public:
    // Declare it after the TLease. Locals are destroyed in reverse order, so the rollback runs
    // while the connection is still leased, and Release then finds it idle and can reuse it.
    TTransaction(PGconn* c, const char* begin = "BEGIN") : c_(c) { Run(c_, begin); }
    ~TTransaction() {
        // Uses PQexec and ignores the outcome, because a destructor must not throw. If the
        // rollback fails, Release sees the state of the connection and closes it.
        if (!done_) PQclear(PQexec(c_, "ROLLBACK"));
    }
    void Commit() {
        Run(c_, "COMMIT");
        // Set only after COMMIT went through; if Run throws, the destructor still sends the
        // rollback.
        done_ = true;
    }

  private:
    PGconn* c_;
    bool done_ = false;
};

// One connection of the pool for the length of one call; a broken one is not given back.
class TPgStore::TLease {
  public:
    // Waits while the pool is used up. A method that holds a lease must not call one that takes
    // another: with a pool of one it would wait for itself. That is why helpers are handed a
    // PGconn.
    explicit TLease(TPgStore& store) : store_(store), c_(store.Acquire()) {}
    ~TLease() { store_.Release(c_); }
    TLease(const TLease&) = delete;
    TLease& operator=(const TLease&) = delete;
    operator PGconn*() const { return c_; }

  private:
    TPgStore& store_;
    PGconn* c_;
};

TPgStore::TPgStore(const std::string& uri, int maxConnections)
    : uri_(uri), maxConnections_(std::max(1, maxConnections)) {
    CreateSchema();
}

TPgStore::~TPgStore() {
    // Closes only idle connections, so all leases have to be over by now.
    for (PGconn* c : idle_)
        PQfinish(c);
}

PGconn* TPgStore::Connect() {
    PGconn* c = PQconnectdb(uri_.c_str());
    // libpq returns null only when memory runs out. A failed connection is still an object that
    // holds the error text and has to be freed with PQfinish, after the text was copied.
    if (!c || PQstatus(c) != CONNECTION_OK) {
        const std::string text = WithoutTrailingBreak(c ? PQerrorMessage(c) : "out of memory");
        if (c) PQfinish(c);
        throw EStoreError("cannot open database " + RedactDatabaseUri(uri_) + ": " + text);
    }
    // Keeps the server from sending a notice for each "IF NOT EXISTS" that finds its object
    // already there.
    PQclear(PQexec(c, "SET client_min_messages = warning"));
    return c;
}

PGconn* TPgStore::Acquire() {
    std::unique_lock lock(mutex_);
    // open_ counts idle and leased connections together, so a waiter goes on when one can be
    // reused or there is room for a new one.
    freed_.wait(lock, [this] { return !idle_.empty() || open_ < maxConnections_; });
    if (!idle_.empty()) {
        PGconn* c = idle_.back();
        idle_.pop_back();
        // The check and the closing of a dead connection happen outside the lock, so other callers
        // are not held up.
        lock.unlock();
        // A connection that broke (server restart, network) is replaced.
        if (PQstatus(c) == CONNECTION_OK) return c;
        PQfinish(c);
        lock.lock();
        // The dead connection leaves the count and its replacement enters it just below under the
        // same lock, so no other thread can take the place in between.
        --open_;
    }
    // The place is reserved before the slow connect. With a maximum of 4 and 3 open, a second
    // caller already sees 4 and waits instead of opening a fifth.
    ++open_;
    lock.unlock();
    try {
        return Connect();
    } catch (...) {
        // A failed connect gives its place back and wakes one waiter, which could otherwise sleep
        // on although there is room.
        std::lock_guard again(mutex_);
        --open_;
        freed_.notify_one();
        throw;
    }
}

void TPgStore::Release(PGconn* c) {
    std::lock_guard lock(mutex_);
    // A connection still inside a transaction is closed and not reused, as the next caller would
    // inherit its open work and locks.
    if (PQstatus(c) == CONNECTION_OK && PQtransactionStatus(c) == PQTRANS_IDLE) {
        idle_.push_back(c);
    } else {
        PQfinish(c);
        --open_;
    }
    // Either an idle connection or a free place has appeared, and one waiter can use it.
    freed_.notify_one();
}

// Sends one statement with its parameters apart from the SQL, so values need no quoting. The final
// 1 asks for binary results, which is the form TResult reads. Anything but success becomes an
// EStoreError, which callers with an open transaction let pass so that it rolls back.
TPgStore::TResult TPgStore::Run(PGconn* c, const char* sql, const TParams& params) {
    auto values = params.Values();
    PGresult* r = PQexecParams(c, sql, params.Count(), params.Types(), values.data(), params.Lengths(),
                               params.Formats(), 1);
    const auto status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        // The text is copied before PQclear frees the result it belongs to.
        const std::string text = WithoutTrailingBreak(r ? PQresultErrorMessage(r) : PQerrorMessage(c));
        if (r) PQclear(r);
        throw EStoreError(text.empty() ? std::string("the database did not answer") : text);
    }
    return TResult(r);
}

TPgStore::TResult TPgStore::Run(PGconn* c, const char* sql) { return Run(c, sql, TParams()); }

// PQexec takes several statements in one string, which PQexecParams does not. It stops at the
// first error and otherwise returns the last statement's result, so a script must not end in a
// query that returns rows.
void TPgStore::Script(PGconn* c, const char* sql) {
    PGresult* r = PQexec(c, sql);
    const bool ok = r && PQresultStatus(r) == PGRES_COMMAND_OK;
    std::string text = ok ? "" : (r ? PQresultErrorMessage(r) : PQerrorMessage(c));
    if (r) PQclear(r);
    if (!ok) throw EStoreError(text);
}

// Runs at each start and has to do no harm on a finished database, hence the "IF NOT EXISTS" and
// "DO NOTHING" forms. An error anywhere rolls back the whole setup.
void TPgStore::CreateSchema() {
    TLease c(*this);
    TTransaction tx(c);
    // Held until the transaction ends. A second server starting at the same time waits here and
    // then finds the work done.
    Run(c, "SELECT pg_advisory_xact_lock($1)", TParams().Int(kSchemaLock));
    Script(c, R"sql(
CREATE TABLE IF NOT EXISTS schema_version(version integer NOT NULL);
CREATE TABLE IF NOT EXISTS generations(name text PRIMARY KEY, value bigint NOT NULL);
INSERT INTO generations(name, value) VALUES ('blacklist', 1), ('vero', 1) ON CONFLICT DO NOTHING;
CREATE TABLE IF NOT EXISTS blacklist_items(
    id bigserial PRIMARY KEY,
    text bytea NOT NULL,
    text_key bytea NOT NULL, -- LowerCase(text): case folded as SQLite's NOCASE, ASCII only
    type integer NOT NULL CHECK (type IN (0, 1)),
    uploader bytea NOT NULL,
    uploaded double precision NOT NULL,
    UNIQUE (type, text_key));
CREATE TABLE IF NOT EXISTS messages(
    id bigserial PRIMARY KEY,
    parent_id bigint NOT NULL,
    item_type integer NOT NULL,
    subject bytea NOT NULL,
    severity bytea NOT NULL,
    body bytea NOT NULL,
    posted double precision NOT NULL,
    author bytea NOT NULL,
    peer bytea NOT NULL);
CREATE INDEX IF NOT EXISTS messages_parent ON messages(parent_id);
CREATE TABLE IF NOT EXISTS polls(
    id bigserial PRIMARY KEY,
    question bytea NOT NULL,
    added double precision NOT NULL,
    second_date double precision NOT NULL);
CREATE TABLE IF NOT EXISTS poll_answers(
    poll_id bigint NOT NULL REFERENCES polls(id) ON DELETE CASCADE,
    answer_id integer NOT NULL,
    text bytea NOT NULL,
    PRIMARY KEY (poll_id, answer_id));
CREATE TABLE IF NOT EXISTS votes(
    poll_id bigint NOT NULL REFERENCES polls(id) ON DELETE CASCADE,
    peer bytea NOT NULL,
    answer_id integer NOT NULL,
    reason bytea NOT NULL,
    cast_at double precision NOT NULL,
    PRIMARY KEY (poll_id, peer),
    FOREIGN KEY (poll_id, answer_id) REFERENCES poll_answers(poll_id, answer_id) ON DELETE CASCADE);
CREATE TABLE IF NOT EXISTS poll_requests(
    id bigserial PRIMARY KEY,
    question bytea NOT NULL,
    answers bytea NOT NULL,
    peer bytea NOT NULL,
    requested double precision NOT NULL);
CREATE TABLE IF NOT EXISTS server_info(key text PRIMARY KEY, value bytea NOT NULL);
)sql");
    auto version = Run(c, "SELECT version FROM schema_version");
    // A new database starts as version 1 and goes through the same upgrades as an old one. So the
    // tables above stay as version 1 had them, and later columns are added in UpgradeSchema.
    int from = 1;
    if (version.Rows() == 0) {
        Run(c, "INSERT INTO schema_version(version) VALUES (1)");
    } else {
        from = static_cast<int>(version.Int(0, 0));
        if (from > kSchemaVersion)
            throw EStoreError("the database has schema version " + std::to_string(from) + ", newer than this server's " +
                              std::to_string(kSchemaVersion));
    }
    // Has to come before the inserts below, so that they meet the current table layout.
    UpgradeSchema(c, from);
    // The forum's root: the first record of the forum text, above every thread.
    Run(c, "INSERT INTO messages(id, parent_id, item_type, subject, severity, body, posted, author, peer) "
        "VALUES ($1, 0, 1, $2, $3, $4, $5, $6, $3) ON CONFLICT (id) DO NOTHING",
        TParams()
            .Int(RootMessageID)
            .Bytes(".VERO")
            .Bytes("")
            .Bytes("Welcome to .VERO, the place for bug reports, comments and polls about Popwarden.")
            .Real(NowDateTime())
            .Bytes("Popwarden"));
    // The root was inserted with an id of its own, which does not move the sequence. Without this
    // a new message could be given an id already in use. If the highest id is 7, the next one is
    // 8.
    Run(c, "SELECT setval(pg_get_serial_sequence('messages', 'id'), GREATEST((SELECT max(id) FROM messages), 1))");
    // Only fills a gap: a message that an admin has set is kept.
    Run(c, "INSERT INTO server_info(key, value) VALUES ($1, $2) ON CONFLICT (key) DO NOTHING",
        TParams().Text(InfoServerMessage).Bytes("Welcome to the Popwarden server!"));
    tx.Commit();
}

// An unknown name gives 0, while stored generations start at 1.
std::uint64_t TPgStore::Generation(PGconn* c, const char* name) {
    auto r = Run(c, "SELECT value FROM generations WHERE name = $1", TParams().Text(name));
    return r.Rows() ? static_cast<std::uint64_t>(r.Int(0, 0)) : 0;
}

// Runs in the caller's transaction, so readers see the new number together with the change, and a
// rollback takes back both. The row stays locked until then, so two writers cannot both count up
// from the same value.
void TPgStore::Bump(PGconn* c, const char* name) {
    Run(c, "UPDATE generations SET value = value + 1 WHERE name = $1", TParams().Text(name));
}

std::uint64_t TPgStore::BlacklistGeneration() {
    TLease c(*this);
    return Generation(c, "blacklist");
}

std::uint64_t TPgStore::VeroGeneration() {
    TLease c(*this);
    return Generation(c, "vero");
}

// Steps run in order, each from the version before it: a database at version 1 gets both, one at
// version 2 only the second. A new step goes at the end with its own test.
void TPgStore::UpgradeSchema(PGconn* c, int from) {
    if (from >= kSchemaVersion) return;
    if (from < 2) {
        Script(c, R"sql(
CREATE TABLE IF NOT EXISTS cleaned_items(
    id bigserial PRIMARY KEY,
    item_id bigint NOT NULL,
    type integer NOT NULL,
    original bytea NOT NULL,
    cleaned bytea NOT NULL,
    cleaned_at double precision NOT NULL);
)sql");
        // Comes after the script because it writes to cleaned_items.
        CleanStoredItems(c);
    }
    if (from < 3) {
        Script(c, R"sql(
ALTER TABLE blacklist_items ADD COLUMN IF NOT EXISTS peer_key text NOT NULL DEFAULT '';
ALTER TABLE messages ADD COLUMN IF NOT EXISTS peer_key text NOT NULL DEFAULT '';
ALTER TABLE messages ADD COLUMN IF NOT EXISTS depth integer NOT NULL DEFAULT 0;
ALTER TABLE poll_requests ADD COLUMN IF NOT EXISTS peer_key text NOT NULL DEFAULT '';
CREATE INDEX IF NOT EXISTS blacklist_items_peer ON blacklist_items(peer_key, uploaded);
CREATE INDEX IF NOT EXISTS messages_peer ON messages(peer_key, posted);
CREATE INDEX IF NOT EXISTS poll_requests_peer ON poll_requests(peer_key, requested);
)sql");
        // Fills the columns that the script has just added with their defaults.
        KeyStoredRecords(c);
    }
    // Written last and in the same transaction as the steps, so a failed upgrade leaves the old
    // number with the old layout.
    Run(c, "UPDATE schema_version SET version = $1", TParams().Int4(kSchemaVersion));
}

// Each such byte becomes a blank; an item left blank, or equal to one already stored, goes.
void TPgStore::CleanStoredItems(PGconn* c) {
    // The list is read in full before rows change. With the order by id, the older of two items
    // that become equal stays: if items 3 and 5 both turn into "a b", 3 is updated, and 5 then
    // finds that text taken.
    auto all = Run(c, "SELECT id, type, text FROM blacklist_items "
                      "WHERE position('\\x0d'::bytea in text) > 0 OR position('\\x0a'::bytea in text) > 0 "
                      "OR position('\\x00'::bytea in text) > 0 ORDER BY id");
    const double now = NowDateTime();
    for (int i = 0; i < all.Rows(); ++i) {
        const std::int64_t id = all.Int(i, 0);
        const int type = static_cast<int>(all.Int(i, 1));
        const std::string text = all.Bytes(i, 2);
        const std::string cleaned = CleanedItemText(text);
        bool kept = false;
        if (!cleaned.empty()) {
            // Another item already holding the cleaned text keeps its place; this one goes.
            kept = Run(c, "UPDATE blacklist_items SET text = $2, text_key = $3 WHERE id = $1 AND NOT EXISTS "
                          "(SELECT 1 FROM blacklist_items o WHERE o.type = $4 AND o.text_key = $3 AND o.id <> $1)",
                       TParams().Int(id).Bytes(cleaned).Bytes(LowerCase(cleaned)).Int4(type))
                       .Changed() > 0;
        }
        // Covers both cases, a text left empty and a text that another item already holds.
        if (!kept) Run(c, "DELETE FROM blacklist_items WHERE id = $1", TParams().Int(id));
        // The original is kept for the admin listing, and an empty cleaned text records that the
        // item was removed.
        Run(c, "INSERT INTO cleaned_items(item_id, type, original, cleaned, cleaned_at) VALUES ($1, $2, $3, $4, $5)",
            TParams().Int(id).Int4(type).Bytes(text).Bytes(kept ? cleaned : std::string()).Real(now));
    }
    if (all.Rows() > 0) Bump(c, "blacklist");
}

// Records from before the per-address limits get their address keys, messages their depths,
// and votes are keyed as new ones are (one of two votes from one /64 keeps its full address).
void TPgStore::KeyStoredRecords(PGconn* c) {
    // Items whose uploader holds no address keep the empty key, which the daily quota leaves out.
    auto items = Run(c, "SELECT id, uploader FROM blacklist_items");
    for (int i = 0; i < items.Rows(); ++i)
        if (auto address = UploaderAddress(items.Bytes(i, 1)); !address.empty())
            Run(c, "UPDATE blacklist_items SET peer_key = $2 WHERE id = $1",
                TParams().Int(items.Int(i, 0)).Text(AddressKey(address)));
    auto messages = Run(c, "SELECT id, parent_id, peer FROM messages ORDER BY id");
    std::vector<std::pair<std::int64_t, std::int64_t>> parents;
    for (int i = 0; i < messages.Rows(); ++i)
        parents.emplace_back(messages.Int(i, 0), messages.Int(i, 1));
    // The result has to hold one pair of id and depth per message in the order of the rows,
    // because the loop takes the id from pair i and the peer from row i.
    const auto depths = MessageDepths(parents);
    for (int i = 0; i < messages.Rows(); ++i)
        Run(c, "UPDATE messages SET depth = $2, peer_key = $3 WHERE id = $1",
            TParams()
                .Int(depths[static_cast<std::size_t>(i)].first)
                .Int4(depths[static_cast<std::size_t>(i)].second)
                .Text(AddressKey(messages.Bytes(i, 2))));
    auto requests = Run(c, "SELECT id, peer FROM poll_requests");
    for (int i = 0; i < requests.Rows(); ++i)
        Run(c, "UPDATE poll_requests SET peer_key = $2 WHERE id = $1",
            TParams().Int(requests.Int(i, 0)).Text(AddressKey(requests.Bytes(i, 1))));
    // Oldest first, so the earliest vote of a /64 gets the short key and a later one in the same
    // poll finds it taken.
    auto votes = Run(c, "SELECT poll_id, peer FROM votes ORDER BY cast_at");
    for (int i = 0; i < votes.Rows(); ++i) {
        const std::string peer = votes.Bytes(i, 1);
        const std::string key = AddressKey(peer);
        // A plain IPv4 address is its own key, so there is nothing to change.
        if (key == peer) continue;
        Run(c, "UPDATE votes SET peer = $3 WHERE poll_id = $1 AND peer = $2 AND NOT EXISTS "
               "(SELECT 1 FROM votes o WHERE o.poll_id = $1 AND o.peer = $3)",
            TParams().Int(votes.Int(i, 0)).Bytes(peer).Bytes(key));
    }
    if (messages.Rows() > 0) Bump(c, "vero");
}

std::vector<TCleanedItem> TPgStore::CleanedItems() {
    TLease c(*this);
    auto r = Run(c, "SELECT item_id, type, original, cleaned, cleaned_at FROM cleaned_items ORDER BY id");
    std::vector<TCleanedItem> out;
    for (int i = 0; i < r.Rows(); ++i)
        out.push_back({r.Int(i, 0), static_cast<int>(r.Int(i, 1)), r.Bytes(i, 2), r.Bytes(i, 3), r.Real(i, 4)});
    return out;
}

// Takes the connection from its caller, so an upload reads the limit under the lock and in the
// transaction that enforces it. A missing entry is passed on as nullopt, and ItemLimitOf decides
// what that means.
std::int64_t TPgStore::ItemLimitLocked(PGconn* c) {
    auto r = Run(c, "SELECT value FROM server_info WHERE key = $1", TParams().Text(InfoItemLimit));
    return ItemLimitOf(r.Rows() ? std::optional<std::string>(r.Bytes(0, 0)) : std::nullopt);
}

std::int64_t TPgStore::ItemLimit() {
    TLease c(*this);
    return ItemLimitLocked(c);
}

void TPgStore::SetItemLimit(std::int64_t limit) { SetInfo(InfoItemLimit, std::to_string(limit)); }

// Applies two kinds of limits. The daily quota of one address ends the upload early but keeps what
// was added before it. The limits on the whole store are checked after the loop and refuse the
// upload as a whole.
TAddResult TPgStore::AddBlacklistItems(const std::vector<TBlacklistItem>& items, const std::string& uploader,
                                       double now, const TUploadRules& rules) {
    TLease c(*this);
    TTransaction tx(c);
    // One upload at a time, so the totals read below stay true until this transaction ends. Taken
    // later, two uploads could both count the same free room.
    Run(c, "SELECT pg_advisory_xact_lock($1)", TParams().Int(kUploadLock));
    TAddResult result;
    result.Limit = ItemLimitLocked(c);
    result.TextLimit = rules.TextLimit;
    {
        // sum over no rows is NULL, which COALESCE turns into 0, and the cast gives a width that
        // TResult::Int can read.
        auto totals = Run(c, "SELECT count(*), COALESCE(sum(length(text)), 0)::bigint FROM blacklist_items");
        result.Stored = totals.Int(0, 0);
        result.StoredBytes = totals.Int(0, 1);
    }
    // A negative limit means none, and without a key there is no address to count for.
    const bool quota = !rules.PeerKey.empty() && (rules.ItemsPerDay >= 0 || rules.BytesPerDay >= 0);
    std::int64_t dayItems = 0, dayBytes = 0;
    if (quota) {
        // The day is a moving one: times are counted in days, so now - 1.0 is 24 hours ago.
        auto day = Run(c, "SELECT count(*), COALESCE(sum(length(text)), 0)::bigint FROM blacklist_items "
                          "WHERE peer_key = $1 AND uploaded > $2",
                       TParams().Text(rules.PeerKey).Real(now - 1.0));
        dayItems = day.Int(0, 0);
        dayBytes = day.Int(0, 1);
    }
    std::int64_t addedBytes = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        const auto size = static_cast<std::int64_t>(item.Text.size());
        // With 10 items a day, 8 stored and 2 added by this upload, the next item is past the
        // share. The byte test includes the item itself: 990 used, a limit of 1000 and a text of
        // 20 bytes is past it too.
        const bool pastDay = quota && ((rules.ItemsPerDay >= 0 && dayItems + result.Added >= rules.ItemsPerDay) ||
                                       (rules.BytesPerDay >= 0 && dayBytes + addedBytes + size > rules.BytesPerDay));
        if (pastDay) {
            // A known item costs nothing; the first new one ends the day's share.
            if (Run(c, "SELECT 1 FROM blacklist_items WHERE type = $1 AND text_key = $2",
                    TParams().Int4(item.Type).Bytes(LowerCase(item.Text)))
                    .Rows() > 0)
                continue;
            result.OverQuota = true;
            // Counts from this item to the end: stopping at index 3 of 5 leaves 2. Items already
            // known further on are included, as they were not looked at.
            result.LeftOver = static_cast<int>(items.size() - i);
            break;
        }
        // A text already stored changes no row and gives 0, also when the same text comes twice in
        // one upload. That way duplicates use up no share of any limit.
        const int added =
            Run(c, "INSERT INTO blacklist_items(text, text_key, type, uploader, uploaded, peer_key) "
                   "VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT (type, text_key) DO NOTHING",
                TParams()
                    .Bytes(item.Text)
                    .Bytes(LowerCase(item.Text))
                    .Int4(item.Type)
                    .Bytes(uploader)
                    .Real(now)
                    .Text(rules.PeerKey))
                .Changed();
        result.Added += added;
        if (added > 0) addedBytes += size;
    }
    // Checked after the inserts because only then is it known how many items were new. With a
    // limit of 100 and 95 stored, 5 new ones fit, while 6 give 101 and none is kept.
    if (result.Stored + result.Added > result.Limit ||
        (rules.TextLimit >= 0 && result.StoredBytes + addedBytes > rules.TextLimit)) {
        // Tells the two causes apart: true when the number of items would fit, so the text size
        // must be the reason.
        result.OverText = result.Stored + result.Added <= result.Limit;
        // The transaction will roll back, so the result must not report items that are not stored.
        result.Added = 0;
        result.OverLimit = true;
        result.OverQuota = false;
        return result; // rolled back
    }
    if (result.Added > 0) Bump(c, "blacklist");
    tx.Commit();
    return result;
}

std::vector<TStoredBlacklistItem> TPgStore::BlacklistItems() {
    TLease c(*this);
    auto r = Run(c, "SELECT id, text, type, uploader, uploaded FROM blacklist_items ORDER BY id");
    std::vector<TStoredBlacklistItem> out;
    out.reserve(static_cast<std::size_t>(r.Rows()));
    for (int i = 0; i < r.Rows(); ++i)
        out.push_back({r.Int(i, 0), r.Bytes(i, 1), static_cast<int>(r.Int(i, 2)), r.Bytes(i, 3), r.Real(i, 4)});
    return out;
}

bool TPgStore::RemoveBlacklistItem(const std::string& text, int type) {
    TLease c(*this);
    TTransaction tx(c);
    // Compares the lowered text within one type, the same pair the unique constraint uses, so at
    // most one item goes.
    const bool removed = Run(c, "DELETE FROM blacklist_items WHERE type = $1 AND text_key = $2",
                             TParams().Int4(type).Bytes(LowerCase(text)))
                             .Changed() > 0;
    if (removed) Bump(c, "blacklist");
    tx.Commit();
    return removed;
}

// Expects a finished key as AddressKey makes it; a full IPv6 address would match nothing.
int TPgStore::RemoveBlacklistItemsFrom(const std::string& peerKey) {
    TLease c(*this);
    TTransaction tx(c);
    const int removed =
        Run(c, "DELETE FROM blacklist_items WHERE peer_key = $1", TParams().Text(peerKey)).Changed();
    if (removed > 0) Bump(c, "blacklist");
    tx.Commit();
    return removed;
}

std::int64_t TPgStore::SharedTextBytes() {
    TLease c(*this);
    return Run(c, "SELECT COALESCE(sum(length(text)), 0)::bigint FROM blacklist_items").Int(0, 0);
}

std::int64_t TPgStore::ForumTextBytes() {
    TLease c(*this);
    // The temporary string lives until the end of the full statement, so the pointer stays valid
    // while the query runs.
    return Run(c, (std::string("SELECT COALESCE(sum(") + kMessageBytes + "), 0)::bigint FROM messages").c_str())
        .Int(0, 0);
}

// Checks in a fixed order: the parent, the address's daily share, the forum's size, then the
// insert. The first failed check decides the result, and returning early rolls back and releases
// the lock.
TPostResult TPgStore::PostMessage(const TForumMessage& m, const TPostRules& rules) {
    TLease c(*this);
    TTransaction tx(c);
    // Keeps the counts below true until the commit, so two posts at once cannot both take the last
    // free place.
    Run(c, "SELECT pg_advisory_xact_lock($1)", TParams().Int(kPostLock));
    TPostResult result;
    // PlaceReply chooses the place, and the lambda lets it look up the parent and depth of stored
    // messages in this transaction.
    const TReplyPlace place =
        PlaceReply(m.ParentID, rules.MaxDepth, [&](std::int64_t id) -> std::optional<std::pair<std::int64_t, int>> {
            auto parent = Run(c, "SELECT parent_id, depth FROM messages WHERE id = $1", TParams().Int(id));
            if (parent.Rows() == 0) return std::nullopt;
            return std::pair{parent.Int(0, 0), static_cast<int>(parent.Int(0, 1))};
        });
    if (!place.Found) {
        result.Result = EPostResult::NoParent;
        return result;
    }
    // The parent that is stored comes from PlaceReply and is returned to the caller, who should
    // not rely on m.ParentID.
    result.ParentID = place.ParentID;
    const int depth = place.Depth;
    const std::int64_t bytes = MessageTextBytes(m);
    if (!rules.PeerKey.empty() && (rules.PostsPerDay >= 0 || rules.BytesPerDay >= 0)) {
        auto day = Run(c, (std::string("SELECT count(*), COALESCE(sum(") + kMessageBytes +
                           "), 0)::bigint FROM messages WHERE peer_key = $1 AND posted > $2")
                              .c_str(),
                       TParams().Text(rules.PeerKey).Real(m.Posted - 1.0));
        // This post is counted in: with 5 posts a day and 5 already made, 5 + 1 is over the limit.
        // Deleted posts no longer count.
        if ((rules.PostsPerDay >= 0 && day.Int(0, 0) + 1 > rules.PostsPerDay) ||
            (rules.BytesPerDay >= 0 && day.Int(0, 1) + bytes > rules.BytesPerDay)) {
            result.Result = EPostResult::OverQuota;
            return result;
        }
    }
    if (rules.ForumLimit >= 0) {
        // Sums the whole forum, the root message's text included.
        auto total =
            Run(c, (std::string("SELECT COALESCE(sum(") + kMessageBytes + "), 0)::bigint FROM messages").c_str());
        if (total.Int(0, 0) + bytes > rules.ForumLimit) {
            result.Result = EPostResult::ForumFull;
            return result;
        }
    }
    // The root is one of the counted rows, so a limit of 100 leaves room for 99 others.
    if (rules.MaxMessages >= 0 && Run(c, "SELECT count(*) FROM messages").Int(0, 0) >= rules.MaxMessages) {
        result.Result = EPostResult::ForumFull;
        return result;
    }
    // If the rules bring no key, the key is made from the peer, so RemoveMessagesFrom can still
    // find the post by its address.
    auto r = Run(c, "INSERT INTO messages(parent_id, item_type, subject, severity, body, posted, author, peer, "
                 "peer_key, depth) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10) RETURNING id",
                 TParams()
                     .Int(result.ParentID)
                     .Int4(m.ItemType)
                     .Bytes(m.Subject)
                     .Bytes(m.Severity)
                     .Bytes(m.Body)
                     .Real(m.Posted)
                     .Bytes(m.Author)
                     .Bytes(m.Peer)
                     .Text(rules.PeerKey.empty() ? AddressKey(m.Peer) : rules.PeerKey)
                     .Int4(depth));
    result.ID = r.Int(0, 0);
    Bump(c, "vero");
    tx.Commit();
    return result;
}

bool TPgStore::MessageExists(std::int64_t id) {
    TLease c(*this);
    return Run(c, "SELECT 1 FROM messages WHERE id = $1", TParams().Int(id)).Rows() > 0;
}

std::vector<TForumMessage> TPgStore::Messages() {
    TLease c(*this);
    auto r = Run(c, "SELECT id, parent_id, item_type, subject, severity, body, posted, author, peer "
                 "FROM messages ORDER BY id");
    std::vector<TForumMessage> out;
    out.reserve(static_cast<std::size_t>(r.Rows()));
    for (int i = 0; i < r.Rows(); ++i)
        out.push_back({r.Int(i, 0), r.Int(i, 1), static_cast<int>(r.Int(i, 2)), r.Bytes(i, 3), r.Bytes(i, 4),
                       r.Bytes(i, 5), r.Real(i, 6), r.Bytes(i, 7), r.Bytes(i, 8)});
    return out;
}

int TPgStore::RemoveMessage(std::int64_t id) {
    // All threads hang below the root, so starting from it would collect the entire forum.
    if (id == RootMessageID) return 0;
    TLease c(*this);
    TTransaction tx(c);
    // Collects the message and, level by level, the replies below it. UNION drops rows already
    // found, so the search ends even if parents form a loop. The last condition keeps the root in
    // any case.
    const int removed = Run(c, "WITH RECURSIVE doomed(id) AS (SELECT id FROM messages WHERE id = $1 "
                            "UNION SELECT m.id FROM messages m JOIN doomed d ON m.parent_id = d.id) "
                            "DELETE FROM messages WHERE id IN (SELECT id FROM doomed) AND id <> $2",
                            TParams().Int(id).Int(RootMessageID))
                            .Changed();
    if (removed > 0) Bump(c, "vero");
    tx.Commit();
    return removed;
}

// Replies by other people below a removed message go with it, so none is left without its parent.
// The count covers them too.
int TPgStore::RemoveMessagesFrom(const std::string& peerKey) {
    TLease c(*this);
    TTransaction tx(c);
    const int removed = Run(c, "WITH RECURSIVE doomed(id) AS (SELECT id FROM messages WHERE peer_key = $1 "
                            "UNION SELECT m.id FROM messages m JOIN doomed d ON m.parent_id = d.id) "
                            "DELETE FROM messages WHERE id IN (SELECT id FROM doomed) AND id <> $2",
                            TParams().Text(peerKey).Int(RootMessageID))
                            .Changed();
    if (removed > 0) Bump(c, "vero");
    tx.Commit();
    return removed;
}

// In the query, t links each message to the start of its thread, and old keeps threads whose
// newest message is before the limit. A thread goes as a whole or stays as a whole: started 40
// days ago and answered 2 days ago, it survives a limit of 30 days.
int TPgStore::RemoveThreadsBefore(double before) {
    TLease c(*this);
    TTransaction tx(c);
    // A thread starts below the root, or below a message that is gone (the program shows such
    // a message as a thread of its own).
    const int removed =
        Run(c, "WITH RECURSIVE t(id, thread) AS ("
               "SELECT id, id FROM messages s WHERE id <> $1 AND (parent_id IN (0, $1) OR NOT EXISTS "
               "(SELECT 1 FROM messages p WHERE p.id = s.parent_id)) "
               "UNION SELECT m.id, t.thread FROM messages m JOIN t ON m.parent_id = t.id AND m.id <> $1), "
               "old(thread) AS (SELECT t.thread FROM t JOIN messages m ON m.id = t.id GROUP BY t.thread "
               "HAVING max(m.posted) < $2) "
               "DELETE FROM messages WHERE id IN (SELECT id FROM t WHERE thread IN (SELECT thread FROM old))",
            TParams().Int(RootMessageID).Real(before))
            .Changed();
    if (removed > 0) Bump(c, "vero");
    tx.Commit();
    return removed;
}

// The peer is stored as given, so the caller has to pass the key under which votes are counted.
// Early returns leave nothing behind.
EVoteResult TPgStore::AddVote(std::int64_t pollID, int answerID, const std::string& peer, const std::string& reason,
                              double now) {
    TLease c(*this);
    TTransaction tx(c);
    // The poll and the answer are checked first to give a clear result; without that the foreign
    // keys would turn a wrong id into an exception.
    if (Run(c, "SELECT 1 FROM polls WHERE id = $1", TParams().Int(pollID)).Rows() == 0) return EVoteResult::UnknownPoll;
    if (Run(c, "SELECT 1 FROM poll_answers WHERE poll_id = $1 AND answer_id = $2", TParams().Int(pollID).Int4(answerID))
            .Rows() == 0)
        return EVoteResult::UnknownAnswer;
    // The primary key decides between two processes that take the same vote at once.
    if (Run(c, "INSERT INTO votes(poll_id, peer, answer_id, reason, cast_at) VALUES ($1, $2, $3, $4, $5) "
            "ON CONFLICT (poll_id, peer) DO NOTHING",
            TParams().Int(pollID).Bytes(peer).Int4(answerID).Bytes(reason).Real(now))
            .Changed() == 0)
        return EVoteResult::AlreadyVoted;
    Bump(c, "vero");
    tx.Commit();
    return EVoteResult::Accepted;
}

std::vector<TPollRecord> TPgStore::Polls() {
    TLease c(*this);
    // One snapshot for both reads, so answers and counts belong to the polls listed.
    TTransaction tx(c, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    auto polls = Run(c, "SELECT id, question, added, second_date FROM polls ORDER BY id");
    std::vector<TPollRecord> out;
    out.reserve(static_cast<std::size_t>(polls.Rows()));
    for (int i = 0; i < polls.Rows(); ++i)
        out.push_back({polls.Int(i, 0), polls.Bytes(i, 1), polls.Real(i, 2), polls.Real(i, 3), {}});
    // The left join keeps answers without votes, and count(v.peer) skips the NULL such a row
    // carries, so they get 0 where count(*) would give 1.
    auto answers = Run(c, "SELECT a.poll_id, a.answer_id, a.text, count(v.peer) FROM poll_answers a "
                       "LEFT JOIN votes v ON v.poll_id = a.poll_id AND v.answer_id = a.answer_id "
                       "GROUP BY a.poll_id, a.answer_id, a.text ORDER BY a.poll_id, a.answer_id");
    // Both lists are sorted by poll id, so one pass joins them and p only moves forward. With
    // polls 2 and 5 and answers for 2, 2 and 5, p stays at the first poll for two rows and then
    // steps on.
    std::size_t p = 0;
    for (int i = 0; i < answers.Rows(); ++i) {
        const std::int64_t pollID = answers.Int(i, 0);
        while (p < out.size() && out[p].PollID < pollID)
            ++p;
        if (p == out.size()) break;
        // An answer whose poll is not in the list is passed over.
        if (out[p].PollID != pollID) continue;
        out[p].Answers.push_back(
            {static_cast<int>(answers.Int(i, 1)), answers.Bytes(i, 2), static_cast<int>(answers.Int(i, 3))});
    }
    tx.Commit();
    return out;
}

// Needs an open transaction of the caller, since the poll and its answers are separate inserts and
// a failure between them must leave neither. Both dates of the new poll are set to added.
std::int64_t TPgStore::AddPollLocked(PGconn* c, const std::string& question, const std::vector<std::string>& answers,
                                     double added) {
    const std::int64_t id = Run(c, "INSERT INTO polls(question, added, second_date) VALUES ($1, $2, $2) RETURNING id",
                                TParams().Bytes(question).Real(added))
                                .Int(0, 0);
    // Raised before use, so answers are numbered from 1 in the order given.
    int answerID = 0;
    for (const auto& text : answers)
        Run(c, "INSERT INTO poll_answers(poll_id, answer_id, text) VALUES ($1, $2, $3)",
            TParams().Int(id).Int4(++answerID).Bytes(text));
    Bump(c, "vero");
    return id;
}

std::int64_t TPgStore::AddPoll(const std::string& question, const std::vector<std::string>& answers, double added) {
    TLease c(*this);
    TTransaction tx(c);
    const std::int64_t id = AddPollLocked(c, question, answers, added);
    tx.Commit();
    return id;
}

bool TPgStore::RemovePoll(std::int64_t pollID) {
    TLease c(*this);
    TTransaction tx(c);
    // Answers and votes go through ON DELETE CASCADE. The count covers only the polls table, so it
    // is 1 or 0.
    const bool removed = Run(c, "DELETE FROM polls WHERE id = $1", TParams().Int(pollID)).Changed() > 0;
    if (removed) Bump(c, "vero");
    tx.Commit();
    return removed;
}

// Returns nullopt when the address has used up its share. A negative perDay means no limit, and 0
// refuses each request.
std::optional<std::int64_t> TPgStore::AddPollRequest(const std::string& question,
                                                     const std::vector<std::string>& answers, const std::string& peer,
                                                     double now, int perDay) {
    TLease c(*this);
    TTransaction tx(c);
    // Without the lock two requests from one address could both see the last free place.
    Run(c, "SELECT pg_advisory_xact_lock($1)", TParams().Int(kRequestLock));
    const std::string key = AddressKey(peer);
    // Only waiting requests count, because approving or rejecting one deletes its row.
    if (perDay >= 0 && Run(c, "SELECT count(*) FROM poll_requests WHERE peer_key = $1 AND requested > $2",
                           TParams().Text(key).Real(now - 1.0))
                                   .Int(0, 0) >= perDay)
        return std::nullopt;
    const std::int64_t id =
        Run(c, "INSERT INTO poll_requests(question, answers, peer, requested, peer_key) VALUES ($1, $2, $3, $4, $5) "
               "RETURNING id",
            TParams().Bytes(question).Bytes(JoinPollAnswers(answers)).Bytes(peer).Real(now).Text(key))
            .Int(0, 0);
    tx.Commit();
    return id;
}

std::vector<TPollRequest> TPgStore::PollRequests() {
    TLease c(*this);
    auto r = Run(c, "SELECT id, question, answers, peer, requested FROM poll_requests ORDER BY id");
    std::vector<TPollRequest> out;
    for (int i = 0; i < r.Rows(); ++i)
        out.push_back({r.Int(i, 0), r.Bytes(i, 1), SplitPollAnswers(r.Bytes(i, 2)), r.Bytes(i, 3), r.Real(i, 4)});
    return out;
}

std::optional<std::int64_t> TPgStore::ApprovePollRequest(std::int64_t requestID, double added) {
    TLease c(*this);
    TTransaction tx(c);
    // Taking the request and making the poll are one step: two admins approving at once make one poll.
    auto r = Run(c, "DELETE FROM poll_requests WHERE id = $1 RETURNING question, answers", TParams().Int(requestID));
    if (r.Rows() == 0) return std::nullopt;
    // If this throws, the rollback brings the deleted request back, so it is not lost without a
    // poll.
    const std::int64_t id = AddPollLocked(c, r.Bytes(0, 0), SplitPollAnswers(r.Bytes(0, 1)), added);
    tx.Commit();
    return id;
}

bool TPgStore::RejectPollRequest(std::int64_t requestID) {
    TLease c(*this);
    // A single statement is a transaction by itself. Neither generation is raised for poll
    // requests, here or in AddPollRequest.
    return Run(c, "DELETE FROM poll_requests WHERE id = $1", TParams().Int(requestID)).Changed() > 0;
}

std::optional<std::string> TPgStore::Info(const std::string& key) {
    TLease c(*this);
    auto r = Run(c, "SELECT value FROM server_info WHERE key = $1", TParams().Text(key));
    // A key that was never set gives nullopt, which a caller can tell from a stored empty value.
    if (r.Rows() == 0) return std::nullopt;
    return r.Bytes(0, 0);
}

// Inserts the key or overwrites its value in one statement, so the first write needs no separate
// path. Any key raises both generations, even when the value stays the same.
void TPgStore::SetInfo(const std::string& key, const std::string& value) {
    TLease c(*this);
    TTransaction tx(c);
    Run(c, "INSERT INTO server_info(key, value) VALUES ($1, $2) "
        "ON CONFLICT (key) DO UPDATE SET value = excluded.value",
        TParams().Text(key).Bytes(value));
    // Blacklist before vero, the same order as in the schema upgrade. Two transactions that lock
    // these rows in opposite order could block each other.
    Bump(c, "blacklist");
    Bump(c, "vero");
    tx.Commit();
}

// Asks for the root message, which CreateSchema puts in and the remove methods spare. A failed
// query gives false, but the lease is taken before the try, so a failure to connect is thrown.
bool TPgStore::IntegrityOk() {
    TLease c(*this);
    try {
        auto r = Run(c, "SELECT count(*) FROM messages WHERE id = $1", TParams().Int(RootMessageID));
        return r.Rows() == 1 && r.Int(0, 0) == 1;
    } catch (const EStoreError&) {
        return false;
    }
}

int TPgStore::SchemaVersion() {
    TLease c(*this);
    auto r = Run(c, "SELECT version FROM schema_version");
    // CreateSchema leaves one row here; an empty table would give 0.
    return r.Rows() ? static_cast<int>(r.Int(0, 0)) : 0;
}

} // namespace pw::server
