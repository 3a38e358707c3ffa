/*
 * Keeps the server's data in one SQLite file through a single connection. Public methods take
 * mutex_ and then run prepared statements; helpers named Locked expect the caller to hold it
 * already. Changes that need several statements run in a TTransaction, where returning or throwing
 * before Commit undoes them. Opening creates the version 1 tables, upgrades them and notes the
 * file's data version, in that order. After a change to the shared items or the forum and polls,
 * the method raises the matching generation counter itself, and CheckExternalChanges does so for
 * commits made through other connections.
 */
#include "server/SqliteStore.h"

#include "server/AddressKey.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pw::server {

// Owns one prepared statement for its scope. Parameters are numbered from 1 and result columns
// from 0, as in SQLite's own interface. To run it again, call Reset, then Bind, then Step.
class TSqliteStore::TStatement {
  public:
    // When preparing fails SQLite leaves stmt_ null, so nothing is left to finalize although the
    // destructor does not run after this throw.
    TStatement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            throw EStoreError(std::string("prepare: ") + sqlite3_errmsg(db));
    }
    ~TStatement() { sqlite3_finalize(stmt_); }
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;

    // The length is passed, so a NUL inside the text is stored with it. SQLITE_TRANSIENT makes
    // SQLite copy the bytes, which lets callers bind temporaries.
    TStatement& Bind(int i, const std::string& v) {
        Check(sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT));
        return *this;
    }
    TStatement& Bind(int i, std::int64_t v) {
        Check(sqlite3_bind_int64(stmt_, i, v));
        return *this;
    }
    // Without this overload an int argument would be ambiguous between the 64-bit and the double
    // one.
    TStatement& Bind(int i, int v) { return Bind(i, static_cast<std::int64_t>(v)); }
    TStatement& Bind(int i, double v) {
        Check(sqlite3_bind_double(stmt_, i, v));
        return *this;
    }
    // True while a row is available.
    bool Step() {
        // Statements that return no rows are run through here as well; they give false when
        // finished. Busy timeouts and constraint failures that the SQL does not ignore arrive as
        // EStoreError.
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw EStoreError(std::string("step: ") + sqlite3_errmsg(db_));
    }
    // SQLite refuses to bind to a statement that has been stepped and not reset. Clearing the
    // bindings turns a parameter forgotten on the next round into NULL instead of the last round's
    // value.
    void Reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    std::int64_t Int(int col) const { return sqlite3_column_int64(stmt_, col); }
    double Real(int col) const { return sqlite3_column_double(stmt_, col); }
    std::string Text(int col) const {
        // The text is fetched before its byte count, since fetching may convert the value and
        // change its length. The bytes are copied because SQLite's pointer lasts only until the
        // next step, reset or finalize. NULL reads as an empty string.
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
    }

  private:
    void Check(int rc) {
        if (rc != SQLITE_OK) throw EStoreError(std::string("bind: ") + sqlite3_errmsg(db_));
    }
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Rolls back unless committed, so an error leaves the file as it was.
class TSqliteStore::TTransaction {
  public:
    // IMMEDIATE takes the write lock at the start, so what a method reads here cannot be changed
    // by another process before it writes. SQLite transactions do not nest: code running inside
    // one must not open a second.
    explicit TTransaction(TSqliteStore& store) : store_(store) { store_.Exec("BEGIN IMMEDIATE"); }
    ~TTransaction() {
        // The result is ignored because a destructor must not throw. Methods declare the
        // transaction before their statements, so these are finalized first when the scope ends
        // early.
        if (!done_) sqlite3_exec(store_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void Commit() {
        store_.Exec("COMMIT");
        // Set only after COMMIT succeeded; if it throws, the destructor still rolls back.
        done_ = true;
    }

  private:
    TSqliteStore& store_;
    bool done_ = false;
};

namespace {
// The file holds the addresses of voters and posters: readable by the server's user alone,
// also when the server is not started by systemd (whose unit sets a private umask). SQLite
// gives its -wal and -shm files the database file's mode.
void KeepPrivate(const std::string& path) {
    // An empty name is a temporary database to SQLite and ":memory:" lives in memory, while a
    // "file:" value may be a URI; none of them is treated as a plain path here.
    if (path.empty() || path == ":memory:" || path.starts_with("file:")) return;
    // Creating the file here gives it mode 0600 from its first moment; SQLite accepts an empty
    // file as a new database. An existing file is opened unchanged, as there is no O_TRUNC.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return; // opening the database says why
    struct stat st {};
    // Only the group's and others' bits are dropped: 0644 & 0700 gives 0600. Anything but a
    // regular file keeps its mode.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0) ::fchmod(fd, st.st_mode & 0700);
    ::close(fd);
    // Side files left from an earlier run keep the mode they had then, so they are narrowed as
    // well. Missing ones are passed over.
    for (const char* suffix : {"-wal", "-shm"}) {
        const std::string side = path + suffix;
        if (::stat(side.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
            ::chmod(side.c_str(), st.st_mode & 0700);
    }
}
} // namespace

TSqliteStore::TSqliteStore(const std::string& path) {
    // Must come before the open: closing a second descriptor of the file later would drop the
    // POSIX locks SQLite holds on it for this process.
    KeepPrivate(path);
    // NOMUTEX leaves out SQLite's own lock on the connection, so mutex_ alone keeps two threads
    // from using db_ together. A new method must take it too.
    int rc =
        sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        // SQLite usually gives a handle even when opening fails. Its message has to be copied
        // before the handle is closed.
        std::string text = db_ ? sqlite3_errmsg(db_) : "out of memory";
        sqlite3_close(db_);
        db_ = nullptr;
        throw EStoreError("cannot open database " + path + ": " + text);
    }
    // The destructor does not run for a constructor that throws, so the connection is closed here
    // and the error passed on.
    try {
        // A lock held by another connection is waited for up to 5000 ms before a statement fails
        // as busy.
        sqlite3_busy_timeout(db_, 5000);
        sqlite3_extended_result_codes(db_, 1);
        Exec("PRAGMA journal_mode=WAL");
        Exec("PRAGMA synchronous=FULL");
        // Foreign keys are set per connection and ignored inside a transaction, so this stands
        // before CreateSchema. RemovePoll needs them for the cascade to answers and votes.
        Exec("PRAGMA foreign_keys=ON");
        CreateSchema();
        UpgradeSchema();
        CheckExternalChanges();
    } catch (...) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
}

TSqliteStore::~TSqliteStore() {
    if (db_) sqlite3_close(db_);
}

void TSqliteStore::Exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
        // The message is copied before it is freed; freeing a null pointer is harmless when SQLite
        // gave none.
        std::string text = err ? err : sqlite3_errmsg(db_);
        sqlite3_free(err);
        throw EStoreError(text);
    }
}

// Runs at every opening and leaves existing tables and rows alone. New files also get the version
// 1 layout, so that UpgradeSchema is the one place where later columns and tables are added.
void TSqliteStore::CreateSchema() {
    TTransaction tx(*this);
    // The unique index on type and text is what makes an item "already stored" for the OR IGNORE
    // statements. NOCASE folds ASCII letters only: "Foo" equals "foo", but "É" and "é" are two
    // items. The same text may be stored once per type. The primary key of votes likewise allows
    // one vote per poll and peer.
    Exec(R"sql(
CREATE TABLE IF NOT EXISTS blacklist_items(
    id INTEGER PRIMARY KEY,
    text TEXT NOT NULL,
    type INTEGER NOT NULL CHECK(type IN (0, 1)),
    uploader TEXT NOT NULL,
    uploaded REAL NOT NULL);
CREATE UNIQUE INDEX IF NOT EXISTS blacklist_items_text ON blacklist_items(type, text COLLATE NOCASE);
CREATE TABLE IF NOT EXISTS messages(
    id INTEGER PRIMARY KEY,
    parent_id INTEGER NOT NULL,
    item_type INTEGER NOT NULL,
    subject TEXT NOT NULL,
    severity TEXT NOT NULL,
    body TEXT NOT NULL,
    posted REAL NOT NULL,
    author TEXT NOT NULL,
    peer TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS messages_parent ON messages(parent_id);
CREATE TABLE IF NOT EXISTS polls(
    id INTEGER PRIMARY KEY,
    question TEXT NOT NULL,
    added REAL NOT NULL,
    second_date REAL NOT NULL);
CREATE TABLE IF NOT EXISTS poll_answers(
    poll_id INTEGER NOT NULL REFERENCES polls(id) ON DELETE CASCADE,
    answer_id INTEGER NOT NULL,
    text TEXT NOT NULL,
    PRIMARY KEY(poll_id, answer_id));
CREATE TABLE IF NOT EXISTS votes(
    poll_id INTEGER NOT NULL REFERENCES polls(id) ON DELETE CASCADE,
    peer TEXT NOT NULL,
    answer_id INTEGER NOT NULL,
    reason TEXT NOT NULL,
    cast_at REAL NOT NULL,
    PRIMARY KEY(poll_id, peer));
CREATE TABLE IF NOT EXISTS poll_requests(
    id INTEGER PRIMARY KEY,
    question TEXT NOT NULL,
    answers TEXT NOT NULL,
    peer TEXT NOT NULL,
    requested REAL NOT NULL);
CREATE TABLE IF NOT EXISTS server_info(
    key TEXT PRIMARY KEY,
    value TEXT NOT NULL);
)sql");
    Exec("CREATE TABLE IF NOT EXISTS schema_version(version INTEGER NOT NULL)");
    {
        // A database from before the version table is version 1; the upgrades take it further.
        TStatement version(db_, "SELECT version FROM schema_version");
        if (!version.Step()) {
            TStatement set(db_, "INSERT INTO schema_version(version) VALUES(1)");
            set.Step();
        } else if (version.Int(0) > kSchemaVersion) {
            // The throw rolls this transaction back and makes the constructor close the file, so a
            // layout this program does not know is not written to.
            throw EStoreError("the database has schema version " + std::to_string(version.Int(0)) +
                              ", newer than this server's " + std::to_string(kSchemaVersion));
        }
    }
    // The forum's root: the first record of the forum text, above every thread.
    TStatement root(db_, "INSERT OR IGNORE INTO messages(id, parent_id, item_type, subject, severity, body, posted, "
                         "author, peer) VALUES(?1, 0, 1, '.VERO', '', ?2, ?3, 'Popwarden', '')");
    // The fixed ID together with OR IGNORE adds the root once and leaves it alone at later
    // openings.
    root.Bind(1, RootMessageID)
        .Bind(2, std::string("Welcome to .VERO, the place for bug reports, comments and polls about Popwarden."))
        .Bind(3, NowDateTime());
    root.Step();
    // OR IGNORE keeps a server message that was changed through SetInfo from being reset at the
    // next start.
    TStatement info(db_, "INSERT OR IGNORE INTO server_info(key, value) VALUES(?1, ?2)");
    info.Bind(1, std::string(InfoServerMessage)).Bind(2, std::string("Welcome to the Popwarden server!"));
    info.Step();
    tx.Commit();
}

// Needs mutex_, except in the constructor. SQLite's data_version moves when another connection
// commits, not for commits on this one, which is why the methods below raise the counters
// themselves. It does not tell which table changed, so both counters go up. At -1 no value has
// been read yet and the first one is just noted.
void TSqliteStore::CheckExternalChanges() {
    TStatement st(db_, "PRAGMA data_version");
    if (!st.Step()) return;
    std::int64_t version = st.Int(0);
    if (version != dataVersion_) {
        if (dataVersion_ != -1) {
            ++blacklistGeneration_;
            ++veroGeneration_;
        }
        dataVersion_ = version;
    }
}

std::uint64_t TSqliteStore::BlacklistGeneration() {
    std::lock_guard lock(mutex_);
    CheckExternalChanges();
    return blacklistGeneration_;
}

std::uint64_t TSqliteStore::VeroGeneration() {
    std::lock_guard lock(mutex_);
    CheckExternalChanges();
    return veroGeneration_;
}

// Takes a store through each missing version in turn, inside one transaction, so a failure leaves
// the old version whole. The version is read under the write lock: of two processes starting
// together, the second waits and then finds the work done.
void TSqliteStore::UpgradeSchema() {
    TTransaction tx(*this);
    std::int64_t version = 1;
    {
        TStatement get(db_, "SELECT version FROM schema_version");
        if (get.Step()) version = get.Int(0);
    }
    if (version >= kSchemaVersion) return;
    if (version < 2) {
        Exec(R"sql(
CREATE TABLE IF NOT EXISTS cleaned_items(
    id INTEGER PRIMARY KEY,
    item_id INTEGER NOT NULL,
    type INTEGER NOT NULL,
    original TEXT NOT NULL,
    cleaned TEXT NOT NULL,
    cleaned_at REAL NOT NULL);
)sql");
        // Cleaning runs after cleaned_items exists, because it records there what it did.
        CleanStoredItems();
    }
    if (version < 3) {
        // SQLite accepts NOT NULL on an added column only with a default that is not NULL. The
        // columns must exist before the indexes below name them, and KeyStoredRecords then
        // replaces the defaults with real values.
        AddColumn("blacklist_items", "peer_key", "TEXT NOT NULL DEFAULT ''");
        AddColumn("messages", "peer_key", "TEXT NOT NULL DEFAULT ''");
        AddColumn("messages", "depth", "INTEGER NOT NULL DEFAULT 0");
        AddColumn("poll_requests", "peer_key", "TEXT NOT NULL DEFAULT ''");
        Exec(R"sql(
CREATE INDEX IF NOT EXISTS blacklist_items_peer ON blacklist_items(peer_key, uploaded);
CREATE INDEX IF NOT EXISTS messages_peer ON messages(peer_key, posted);
CREATE INDEX IF NOT EXISTS poll_requests_peer ON poll_requests(peer_key, requested);
)sql");
        KeyStoredRecords();
    }
    TStatement set(db_, "UPDATE schema_version SET version = ?1");
    // Written in the same transaction as the changes, so the number cannot run ahead of the
    // layout.
    set.Bind(1, kSchemaVersion);
    set.Step();
    tx.Commit();
}

// Each such byte becomes a blank; an item left blank, or equal to one already stored, goes.
void TSqliteStore::CleanStoredItems() {
    struct Bad {
        std::int64_t id;
        int type;
        std::string text;
    };
    // Rows are collected first and changed afterwards, so that the scan does not walk a table that
    // is being updated.
    std::vector<Bad> bad;
    {
        TStatement all(db_, "SELECT id, type, text FROM blacklist_items ORDER BY id");
        while (all.Step()) {
            std::string text = all.Text(2);
            if (HoldsLineBreakOrNul(text)) bad.push_back({all.Int(0), static_cast<int>(all.Int(1)), std::move(text)});
        }
    }
    if (bad.empty()) return;
    const double now = NowDateTime();
    // OR IGNORE leaves the row as it is when the cleaned text hits the unique index. With "Foo"
    // stored, a row "foo\r\n" cleans to "foo", changes nothing and is then deleted as a duplicate.
    TStatement update(db_, "UPDATE OR IGNORE blacklist_items SET text = ?2 WHERE id = ?1");
    TStatement remove(db_, "DELETE FROM blacklist_items WHERE id = ?1");
    TStatement record(db_, "INSERT INTO cleaned_items(item_id, type, original, cleaned, cleaned_at) "
                           "VALUES(?1, ?2, ?3, ?4, ?5)");
    for (const Bad& b : bad) {
        const std::string cleaned = CleanedItemText(b.text);
        bool kept = false;
        if (!cleaned.empty()) {
            update.Bind(1, b.id).Bind(2, cleaned);
            update.Step();
            // sqlite3_changes reports the latest finished INSERT, UPDATE or DELETE, so it has to
            // be read before the next one runs.
            kept = sqlite3_changes(db_) > 0;
            update.Reset();
        }
        if (!kept) {
            remove.Bind(1, b.id);
            remove.Step();
            remove.Reset();
        }
        record.Bind(1, b.id).Bind(2, b.type).Bind(3, b.text).Bind(4, kept ? cleaned : std::string()).Bind(5, now);
        record.Step();
        record.Reset();
    }
}

// SQLite has no ADD COLUMN IF NOT EXISTS.
void TSqliteStore::AddColumn(const char* table, const char* column, const char* declaration) {
    // Table and column names cannot be bound as parameters and are put into the SQL as text. Pass
    // constants only, as UpgradeSchema does.
    TStatement info(db_, (std::string("PRAGMA table_info(") + table + ")").c_str());
    while (info.Step())
        if (info.Text(1) == column) return;
    Exec((std::string("ALTER TABLE ") + table + " ADD COLUMN " + column + " " + declaration).c_str());
}

// Records from before the per-address limits get their address keys, messages their depths,
// and votes are keyed as new ones are (one of two votes from one /64 keeps its full address).
void TSqliteStore::KeyStoredRecords() {
    {
        // Items whose uploader record ends with no address are left out and keep the empty key.
        std::vector<std::pair<std::int64_t, std::string>> keys;
        TStatement all(db_, "SELECT id, uploader FROM blacklist_items");
        while (all.Step())
            if (auto address = UploaderAddress(all.Text(1)); !address.empty())
                keys.emplace_back(all.Int(0), AddressKey(address));
        TStatement set(db_, "UPDATE blacklist_items SET peer_key = ?2 WHERE id = ?1");
        for (const auto& [id, key] : keys) {
            set.Bind(1, id).Bind(2, key);
            set.Step();
            set.Reset();
        }
    }
    {
        std::vector<std::pair<std::int64_t, std::int64_t>> parents;
        std::vector<std::string> keys;
        TStatement all(db_, "SELECT id, parent_id, peer FROM messages ORDER BY id");
        while (all.Step()) {
            parents.emplace_back(all.Int(0), all.Int(1));
            keys.push_back(AddressKey(all.Text(2)));
        }
        // depths and keys both follow the order of the query, so the same index means the same
        // message. The depths need the whole table at once, because a parent may stand anywhere in
        // it.
        const auto depths = MessageDepths(parents);
        TStatement set(db_, "UPDATE messages SET depth = ?2, peer_key = ?3 WHERE id = ?1");
        for (std::size_t i = 0; i < depths.size(); ++i) {
            set.Bind(1, depths[i].first).Bind(2, depths[i].second).Bind(3, keys[i]);
            set.Step();
            set.Reset();
        }
    }
    {
        std::vector<std::pair<std::int64_t, std::string>> keys;
        TStatement all(db_, "SELECT id, peer FROM poll_requests");
        while (all.Step())
            keys.emplace_back(all.Int(0), AddressKey(all.Text(1)));
        TStatement set(db_, "UPDATE poll_requests SET peer_key = ?2 WHERE id = ?1");
        for (const auto& [id, key] : keys) {
            set.Bind(1, id).Bind(2, key);
            set.Step();
            set.Reset();
        }
    }
    {
        struct Vote {
            std::int64_t poll;
            std::string peer;
        };
        std::vector<Vote> votes;
        // Going by time gives the short key to the earliest vote of a poll. A later vote that maps
        // to the same key hits the primary key, is ignored by the update and stays under its old
        // peer text, so no vote is lost.
        TStatement all(db_, "SELECT poll_id, peer FROM votes ORDER BY cast_at");
        while (all.Step())
            votes.push_back({all.Int(0), all.Text(1)});
        TStatement set(db_, "UPDATE OR IGNORE votes SET peer = ?3 WHERE poll_id = ?1 AND peer = ?2");
        for (const auto& v : votes) {
            const std::string key = AddressKey(v.peer);
            if (key == v.peer) continue;
            set.Bind(1, v.poll).Bind(2, v.peer).Bind(3, key);
            set.Step();
            set.Reset();
        }
    }
}

std::vector<TCleanedItem> TSqliteStore::CleanedItems() {
    std::lock_guard lock(mutex_);
    std::vector<TCleanedItem> out;
    TStatement st(db_, "SELECT item_id, type, original, cleaned, cleaned_at FROM cleaned_items ORDER BY id");
    while (st.Step())
        out.push_back({st.Int(0), static_cast<int>(st.Int(1)), st.Text(2), st.Text(3), st.Real(4)});
    return out;
}

// For callers that hold mutex_, such as AddBlacklistItems, which reads the limit inside its own
// transaction.
std::int64_t TSqliteStore::ItemLimitLocked() {
    TStatement st(db_, "SELECT value FROM server_info WHERE key = ?1");
    st.Bind(1, std::string(InfoItemLimit));
    return ItemLimitOf(st.Step() ? std::optional<std::string>(st.Text(0)) : std::nullopt);
}

std::int64_t TSqliteStore::ItemLimit() {
    std::lock_guard lock(mutex_);
    return ItemLimitLocked();
}

// SetInfo takes the lock and raises the generations, so neither is done here.
void TSqliteStore::SetItemLimit(std::int64_t limit) { SetInfo(InfoItemLimit, std::to_string(limit)); }

namespace {
// LENGTH of a text counts characters and stops at a NUL; of a blob it counts bytes, as
// std::string::size does. "é" in UTF-8 is 1 against 2. The sums from SQL and the sizes added in
// C++ must use the same unit.
constexpr const char* kItemBytes = "LENGTH(CAST(text AS BLOB))";
// Must add up the same four fields as MessageTextBytes, since PostMessage adds the two figures
// together.
constexpr const char* kMessageBytes = "LENGTH(CAST(subject AS BLOB)) + LENGTH(CAST(severity AS BLOB)) + "
                                      "LENGTH(CAST(body AS BLOB)) + LENGTH(CAST(author AS BLOB))";
} // namespace

// Inserts first and checks the totals afterwards, because only the inserts show which items are
// new. Passing a limit undoes them all by leaving without Commit, while using up the day's share
// stops the loop and keeps what was stored so far.
TAddResult TSqliteStore::AddBlacklistItems(const std::vector<TBlacklistItem>& items, const std::string& uploader,
                                           double now, const TUploadRules& rules) {
    std::lock_guard lock(mutex_);
    TTransaction tx(*this);
    TAddResult result;
    result.Limit = ItemLimitLocked();
    result.TextLimit = rules.TextLimit;
    {
        TStatement count(db_, (std::string("SELECT COUNT(*), COALESCE(SUM(") + kItemBytes + "), 0) FROM blacklist_items").c_str());
        if (count.Step()) {
            result.Stored = count.Int(0);
            result.StoredBytes = count.Int(1);
        }
    }
    // Without a key, or with both daily bounds negative, the day is neither counted nor checked.
    const bool quota = !rules.PeerKey.empty() && (rules.ItemsPerDay >= 0 || rules.BytesPerDay >= 0);
    std::int64_t dayItems = 0, dayBytes = 0;
    if (quota) {
        TStatement day(db_, (std::string("SELECT COUNT(*), COALESCE(SUM(") + kItemBytes +
                             "), 0) FROM blacklist_items WHERE peer_key = ?1 AND uploaded > ?2")
                                .c_str());
        // Dates count in days, so now - 1.0 is 24 hours ago: a sliding window, not a calendar day.
        day.Bind(1, rules.PeerKey).Bind(2, now - 1.0);
        if (day.Step()) {
            dayItems = day.Int(0);
            dayBytes = day.Int(1);
        }
    }
    TStatement exists(db_, "SELECT 1 FROM blacklist_items WHERE type = ?1 AND text = ?2 COLLATE NOCASE");
    TStatement st(db_, "INSERT OR IGNORE INTO blacklist_items(text, type, uploader, uploaded, peer_key) "
                       "VALUES(?1, ?2, ?3, ?4, ?5)");
    std::int64_t addedBytes = 0;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        const auto size = static_cast<std::int64_t>(item.Text.size());
        // With ItemsPerDay 10 and 8 items in the window, two new ones pass; at the next item 8 + 2
        // >= 10 holds. The byte bound may be reached exactly but not passed.
        const bool pastDay = quota && ((rules.ItemsPerDay >= 0 && dayItems + result.Added >= rules.ItemsPerDay) ||
                                       (rules.BytesPerDay >= 0 && dayBytes + addedBytes + size > rules.BytesPerDay));
        if (pastDay) {
            // A known item costs nothing; the first new one ends the day's share.
            exists.Bind(1, item.Type).Bind(2, item.Text);
            const bool known = exists.Step();
            exists.Reset();
            if (known) continue;
            result.OverQuota = true;
            // The refused item counts too: stopping at index 3 of 5 leaves 2.
            result.LeftOver = static_cast<int>(items.size() - i);
            break;
        }
        st.Bind(1, item.Text).Bind(2, item.Type).Bind(3, uploader).Bind(4, now).Bind(5, rules.PeerKey);
        st.Step();
        // No change means that the item was ignored: already stored, repeated within this upload,
        // or of a type the CHECK does not allow. Such items count neither as added nor towards the
        // bytes.
        if (sqlite3_changes(db_) > 0) {
            ++result.Added;
            addedBytes += size;
        }
        st.Reset();
    }
    if (result.Stored + result.Added > result.Limit ||
        (rules.TextLimit >= 0 && result.StoredBytes + addedBytes > rules.TextLimit)) {
        // The item limit is named first: OverText is set only when the number of items alone would
        // have fitted. Stored 98, 3 new and a limit of 100 give 101, so OverText stays false.
        result.OverText = result.Stored + result.Added <= result.Limit;
        result.Added = 0;
        result.OverLimit = true;
        result.OverQuota = false;
        return result; // rolled back
    }
    tx.Commit();
    // Raised after the commit, and only when something was added, so an upload of known items
    // leaves cached replies valid.
    if (result.Added > 0) ++blacklistGeneration_;
    return result;
}

std::vector<TStoredBlacklistItem> TSqliteStore::BlacklistItems() {
    std::lock_guard lock(mutex_);
    std::vector<TStoredBlacklistItem> out;
    TStatement st(db_, "SELECT id, text, type, uploader, uploaded FROM blacklist_items ORDER BY id");
    while (st.Step())
        out.push_back({st.Int(0), st.Text(1), static_cast<int>(st.Int(2)), st.Text(3), st.Real(4)});
    return out;
}

bool TSqliteStore::RemoveBlacklistItem(const std::string& text, int type) {
    std::lock_guard lock(mutex_);
    // Compares as the unique index does, so the text is found in any ASCII case and at most one
    // row goes. A single statement is its own transaction in SQLite.
    TStatement st(db_, "DELETE FROM blacklist_items WHERE type = ?1 AND text = ?2 COLLATE NOCASE");
    st.Bind(1, type).Bind(2, text);
    st.Step();
    bool removed = sqlite3_changes(db_) > 0;
    if (removed) ++blacklistGeneration_;
    return removed;
}

// Matches the stored key exactly, so the caller passes an AddressKey and not a raw address. An
// empty key would match the items stored without one.
int TSqliteStore::RemoveBlacklistItemsFrom(const std::string& peerKey) {
    std::lock_guard lock(mutex_);
    TStatement st(db_, "DELETE FROM blacklist_items WHERE peer_key = ?1");
    st.Bind(1, peerKey);
    st.Step();
    const int removed = sqlite3_changes(db_);
    if (removed > 0) ++blacklistGeneration_;
    return removed;
}

std::int64_t TSqliteStore::SharedTextBytes() {
    std::lock_guard lock(mutex_);
    // SUM over no rows is NULL; COALESCE makes that 0 for an empty table.
    TStatement st(db_, (std::string("SELECT COALESCE(SUM(") + kItemBytes + "), 0) FROM blacklist_items").c_str());
    return st.Step() ? st.Int(0) : 0;
}

std::int64_t TSqliteStore::ForumTextBytesLocked() {
    TStatement st(db_, (std::string("SELECT COALESCE(SUM(") + kMessageBytes + "), 0) FROM messages").c_str());
    return st.Step() ? st.Int(0) : 0;
}

std::int64_t TSqliteStore::ForumTextBytes() {
    std::lock_guard lock(mutex_);
    return ForumTextBytesLocked();
}

// Finds the place, then checks the day's share, the forum's text and the number of messages, and
// only then inserts. Each refusal returns before Commit with its reason in Result and ID left at
// 0, which is what AddMessage hands on.
TPostResult TSqliteStore::PostMessage(const TForumMessage& m, const TPostRules& rules) {
    std::lock_guard lock(mutex_);
    TTransaction tx(*this);
    TPostResult result;
    // One statement serves every step of the climb in PlaceReply; the Reset in the callback
    // readies it for the next ID.
    TStatement parent(db_, "SELECT parent_id, depth FROM messages WHERE id = ?1");
    const TReplyPlace place =
        PlaceReply(m.ParentID, rules.MaxDepth, [&](std::int64_t id) -> std::optional<std::pair<std::int64_t, int>> {
            parent.Bind(1, id);
            std::optional<std::pair<std::int64_t, int>> found;
            if (parent.Step()) found.emplace(parent.Int(0), static_cast<int>(parent.Int(1)));
            parent.Reset();
            return found;
        });
    if (!place.Found) {
        result.Result = EPostResult::NoParent;
        return result;
    }
    result.ParentID = place.ParentID;
    const int depth = place.Depth;
    const std::int64_t bytes = MessageTextBytes(m);
    if (!rules.PeerKey.empty() && (rules.PostsPerDay >= 0 || rules.BytesPerDay >= 0)) {
        TStatement day(db_, (std::string("SELECT COUNT(*), COALESCE(SUM(") + kMessageBytes +
                             "), 0) FROM messages WHERE peer_key = ?1 AND posted > ?2")
                                .c_str());
        // The window ends at the message's own Posted time, so the caller has to set that to the
        // present for the daily bounds to work.
        day.Bind(1, rules.PeerKey).Bind(2, m.Posted - 1.0);
        // The new post is counted in: with PostsPerDay 5, the sixth gives 5 + 1 > 5 and is
        // refused. A bound of 0 refuses every post.
        if (day.Step() && ((rules.PostsPerDay >= 0 && day.Int(0) + 1 > rules.PostsPerDay) ||
                           (rules.BytesPerDay >= 0 && day.Int(1) + bytes > rules.BytesPerDay))) {
            result.Result = EPostResult::OverQuota;
            return result;
        }
    }
    if (rules.ForumLimit >= 0 && ForumTextBytesLocked() + bytes > rules.ForumLimit) {
        result.Result = EPostResult::ForumFull;
        return result;
    }
    if (rules.MaxMessages >= 0) {
        TStatement count(db_, "SELECT COUNT(*) FROM messages");
        if (count.Step() && count.Int(0) >= rules.MaxMessages) {
            result.Result = EPostResult::ForumFull;
            return result;
        }
    }
    TStatement st(db_, "INSERT INTO messages(parent_id, item_type, subject, severity, body, posted, author, peer, "
                       "peer_key, depth) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    // The parent and depth come from PlaceReply, not from the message. With no key in the rules,
    // one is made from the peer, so that messages added without rules can still be found by
    // RemoveMessagesFrom.
    st.Bind(1, result.ParentID)
        .Bind(2, m.ItemType)
        .Bind(3, m.Subject)
        .Bind(4, m.Severity)
        .Bind(5, m.Body)
        .Bind(6, m.Posted)
        .Bind(7, m.Author)
        .Bind(8, m.Peer)
        .Bind(9, rules.PeerKey.empty() ? AddressKey(m.Peer) : rules.PeerKey)
        .Bind(10, depth);
    st.Step();
    // The id column is SQLite's rowid, so this is the new message's ID. mutex_ keeps another
    // thread's insert from coming between.
    result.ID = sqlite3_last_insert_rowid(db_);
    tx.Commit();
    ++veroGeneration_;
    return result;
}

bool TSqliteStore::MessageExists(std::int64_t id) {
    std::lock_guard lock(mutex_);
    TStatement st(db_, "SELECT 1 FROM messages WHERE id = ?1");
    st.Bind(1, id);
    return st.Step();
}

std::vector<TForumMessage> TSqliteStore::Messages() {
    std::lock_guard lock(mutex_);
    std::vector<TForumMessage> out;
    // The columns stand in the order of TForumMessage's fields, because the rows are filled in by
    // position. Change both together.
    TStatement st(db_, "SELECT id, parent_id, item_type, subject, severity, body, posted, author, peer "
                       "FROM messages ORDER BY id");
    while (st.Step())
        out.push_back({st.Int(0), st.Int(1), static_cast<int>(st.Int(2)), st.Text(3), st.Text(4), st.Text(5),
                       st.Real(6), st.Text(7), st.Text(8)});
    return out;
}

int TSqliteStore::RemoveMessage(std::int64_t id) {
    if (id == RootMessageID) return 0;
    std::lock_guard lock(mutex_);
    TTransaction tx(*this);
    // Starts from the message and adds replies level by level: 5, its reply 6 and 6's reply 7 make
    // 3 removed. UNION drops IDs already found, so the recursion ends even if parents form a loop.
    TStatement st(db_, "WITH RECURSIVE doomed(id) AS (SELECT id FROM messages WHERE id = ?1 "
                       "UNION SELECT m.id FROM messages m JOIN doomed d ON m.parent_id = d.id) "
                       "DELETE FROM messages WHERE id IN doomed AND id <> ?2");
    st.Bind(1, id).Bind(2, RootMessageID);
    st.Step();
    int removed = sqlite3_changes(db_);
    tx.Commit();
    if (removed > 0) ++veroGeneration_;
    return removed;
}

int TSqliteStore::RemoveMessagesFrom(const std::string& peerKey) {
    std::lock_guard lock(mutex_);
    TTransaction tx(*this);
    // The start is every message with this key, so replies written by others below them go as
    // well. A message reached by two ways is counted once.
    TStatement st(db_, "WITH RECURSIVE doomed(id) AS (SELECT id FROM messages WHERE peer_key = ?1 "
                       "UNION SELECT m.id FROM messages m JOIN doomed d ON m.parent_id = d.id) "
                       "DELETE FROM messages WHERE id IN doomed AND id <> ?2");
    st.Bind(1, peerKey).Bind(2, RootMessageID);
    st.Step();
    const int removed = sqlite3_changes(db_);
    tx.Commit();
    if (removed > 0) ++veroGeneration_;
    return removed;
}

int TSqliteStore::RemoveThreadsBefore(double before) {
    std::lock_guard lock(mutex_);
    // The query gives each message the ID of its thread's first message, then takes whole threads
    // by their newest date. A thread begun on day 100 with a reply on day 200 stays for a `before`
    // of 150. Messages in a loop of parents have no first message, so they are not reached and
    // stay.
    TTransaction tx(*this);
    // A thread starts below the root, or below a message that is gone (the program shows such
    // a message as a thread of its own).
    TStatement st(db_, "WITH RECURSIVE t(id, thread) AS ("
                       "SELECT id, id FROM messages s WHERE id <> ?1 AND (parent_id IN (0, ?1) OR NOT EXISTS "
                       "(SELECT 1 FROM messages p WHERE p.id = s.parent_id)) "
                       "UNION SELECT m.id, t.thread FROM messages m JOIN t ON m.parent_id = t.id AND m.id <> ?1), "
                       "old(thread) AS (SELECT t.thread FROM t JOIN messages m ON m.id = t.id GROUP BY t.thread "
                       "HAVING MAX(m.posted) < ?2) "
                       "DELETE FROM messages WHERE id IN (SELECT id FROM t WHERE thread IN old)");
    st.Bind(1, RootMessageID).Bind(2, before);
    st.Step();
    const int removed = sqlite3_changes(db_);
    tx.Commit();
    if (removed > 0) ++veroGeneration_;
    return removed;
}

// The peer is compared as given and not turned into a key here. Stored votes were rekeyed by
// KeyStoredRecords, so the caller must pass an AddressKey for old and new votes to meet.
EVoteResult TSqliteStore::AddVote(std::int64_t pollID, int answerID, const std::string& peer, const std::string& reason,
                                  double now) {
    std::lock_guard lock(mutex_);
    TTransaction tx(*this);
    {
        TStatement poll(db_, "SELECT 1 FROM polls WHERE id = ?1");
        poll.Bind(1, pollID);
        if (!poll.Step()) return EVoteResult::UnknownPoll;
        TStatement answer(db_, "SELECT 1 FROM poll_answers WHERE poll_id = ?1 AND answer_id = ?2");
        answer.Bind(1, pollID).Bind(2, answerID);
        if (!answer.Step()) return EVoteResult::UnknownAnswer;
        TStatement st(db_, "INSERT OR IGNORE INTO votes(poll_id, peer, answer_id, reason, cast_at) "
                           "VALUES(?1, ?2, ?3, ?4, ?5)");
        st.Bind(1, pollID).Bind(2, peer).Bind(3, answerID).Bind(4, reason).Bind(5, now);
        st.Step();
        // The primary key on poll and peer made the insert a no-op: the first vote stands, even
        // when the second names another answer.
        if (sqlite3_changes(db_) == 0) return EVoteResult::AlreadyVoted;
    }
    tx.Commit();
    ++veroGeneration_;
    return EVoteResult::Accepted;
}

std::vector<TPollRecord> TSqliteStore::Polls() {
    std::lock_guard lock(mutex_);
    std::vector<TPollRecord> out;
    TStatement polls(db_, "SELECT id, question, added, second_date FROM polls ORDER BY id");
    while (polls.Step())
        out.push_back({polls.Int(0), polls.Text(1), polls.Real(2), polls.Real(3), {}});
    // Votes are counted from the votes table at each call, so there is no stored total to keep in
    // step. Answers without votes show 0.
    TStatement answers(db_, "SELECT a.answer_id, a.text, (SELECT COUNT(*) FROM votes v WHERE v.poll_id = a.poll_id "
                            "AND v.answer_id = a.answer_id) FROM poll_answers a WHERE a.poll_id = ?1 "
                            "ORDER BY a.answer_id");
    for (auto& poll : out) {
        answers.Bind(1, poll.PollID);
        while (answers.Step())
            poll.Answers.push_back(
                {static_cast<int>(answers.Int(0)), answers.Text(1), static_cast<int>(answers.Int(2))});
        answers.Reset();
    }
    return out;
}

// The caller holds mutex_ and an open transaction, so a poll is not left with only some of its
// answers. AddPoll and ApprovePollRequest share it.
std::int64_t TSqliteStore::AddPollLocked(const std::string& question, const std::vector<std::string>& answers,
                                         double added) {
    TStatement poll(db_, "INSERT INTO polls(question, added, second_date) VALUES(?1, ?2, ?3)");
    poll.Bind(1, question).Bind(2, added).Bind(3, added);
    poll.Step();
    // Must be read before the answers go in, as each of those inserts changes the last rowid.
    std::int64_t id = sqlite3_last_insert_rowid(db_);
    TStatement answer(db_, "INSERT INTO poll_answers(poll_id, answer_id, text) VALUES(?1, ?2, ?3)");
    int answerID = 0;
    for (const auto& text : answers) {
        // Answers are numbered from 1 in the order given; AddVote expects these numbers.
        answer.Bind(1, id).Bind(2, ++answerID).Bind(3, text);
        answer.Step();
        answer.Reset();
    }
    return id;
}

std::int64_t TSqliteStore::AddPoll(const std::string& question, const std::vector<std::string>& answers, double added) {
    std::lock_guard lock(mutex_);
    TTransaction tx(*this);
    std::int64_t id = AddPollLocked(question, answers, added);
    tx.Commit();
    ++veroGeneration_;
    return id;
}

bool TSqliteStore::RemovePoll(std::int64_t pollID) {
    std::lock_guard lock(mutex_);
    TStatement st(db_, "DELETE FROM polls WHERE id = ?1");
    st.Bind(1, pollID);
    st.Step();
    // Rows removed by the cascade are not counted, so this tells only whether the poll itself was
    // there.
    bool removed = sqlite3_changes(db_) > 0;
    if (removed) ++veroGeneration_;
    return removed;
}

std::optional<std::int64_t> TSqliteStore::AddPollRequest(const std::string& question,
                                                         const std::vector<std::string>& answers,
                                                         const std::string& peer, double now, int perDay) {
    std::lock_guard lock(mutex_);
    TTransaction tx(*this);
    const std::string key = AddressKey(peer);
    if (perDay >= 0) {
        TStatement day(db_, "SELECT COUNT(*) FROM poll_requests WHERE peer_key = ?1 AND requested > ?2");
        day.Bind(1, key).Bind(2, now - 1.0);
        // With perDay 3 the fourth request within 24 hours is refused, and 0 refuses each one. The
        // count and the insert share a transaction, so two processes cannot both take the last
        // place.
        if (day.Step() && day.Int(0) >= perDay) return std::nullopt;
    }
    TStatement st(db_, "INSERT INTO poll_requests(question, answers, peer, requested, peer_key) "
                       "VALUES(?1, ?2, ?3, ?4, ?5)");
    st.Bind(1, question).Bind(2, JoinPollAnswers(answers)).Bind(3, peer).Bind(4, now).Bind(5, key);
    st.Step();
    const std::int64_t id = sqlite3_last_insert_rowid(db_);
    tx.Commit();
    // No generation is raised here: a request does not show in Polls() until it is approved.
    return id;
}

std::vector<TPollRequest> TSqliteStore::PollRequests() {
    std::lock_guard lock(mutex_);
    std::vector<TPollRequest> out;
    TStatement st(db_, "SELECT id, question, answers, peer, requested FROM poll_requests ORDER BY id");
    while (st.Step())
        out.push_back({st.Int(0), st.Text(1), SplitPollAnswers(st.Text(2)), st.Text(3), st.Real(4)});
    return out;
}

std::optional<std::int64_t> TSqliteStore::ApprovePollRequest(std::int64_t requestID, double added) {
    std::lock_guard lock(mutex_);
    TTransaction tx(*this);
    // Copied out so that the reading statement is finalized before the tables are written to.
    std::string question, answers;
    {
        TStatement st(db_, "SELECT question, answers FROM poll_requests WHERE id = ?1");
        st.Bind(1, requestID);
        if (!st.Step()) return std::nullopt;
        question = st.Text(0);
        answers = st.Text(1);
    }
    // Adding the poll and deleting the request commit together, so a failure cannot leave both or
    // neither. A second approval finds no request and gives nullopt.
    std::int64_t id = AddPollLocked(question, SplitPollAnswers(answers), added);
    TStatement del(db_, "DELETE FROM poll_requests WHERE id = ?1");
    del.Bind(1, requestID);
    del.Step();
    tx.Commit();
    ++veroGeneration_;
    return id;
}

bool TSqliteStore::RejectPollRequest(std::int64_t requestID) {
    std::lock_guard lock(mutex_);
    TStatement st(db_, "DELETE FROM poll_requests WHERE id = ?1");
    st.Bind(1, requestID);
    st.Step();
    return sqlite3_changes(db_) > 0;
}

std::optional<std::string> TSqliteStore::Info(const std::string& key) {
    std::lock_guard lock(mutex_);
    TStatement st(db_, "SELECT value FROM server_info WHERE key = ?1");
    st.Bind(1, key);
    // A key that is not stored gives nullopt, which differs from a key stored with an empty value.
    if (!st.Step()) return std::nullopt;
    return st.Text(0);
}

void TSqliteStore::SetInfo(const std::string& key, const std::string& value) {
    std::lock_guard lock(mutex_);
    TStatement st(db_, "INSERT INTO server_info(key, value) VALUES(?1, ?2) "
                       "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
    st.Bind(1, key).Bind(2, value);
    st.Step();
    // Both counters go up whatever the key, since nothing here tells which cached replies use the
    // value.
    ++blacklistGeneration_;
    ++veroGeneration_;
}

int TSqliteStore::SchemaVersion() {
    std::lock_guard lock(mutex_);
    TStatement st(db_, "SELECT version FROM schema_version");
    return st.Step() ? static_cast<int>(st.Int(0)) : 0;
}

bool TSqliteStore::IntegrityOk() {
    std::lock_guard lock(mutex_);
    TStatement st(db_, "PRAGMA integrity_check");
    // SQLite answers with the single row "ok" or with rows describing problems, so the first row
    // is enough.
    return st.Step() && st.Text(0) == "ok";
}

} // namespace pw::server
