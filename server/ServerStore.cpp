/*
 * Holds what is common to both stores: it does the text, date and forum-depth arithmetic without
 * touching a database, and picks the store class from the database value. PlaceReply decides where
 * a new message goes and asks its caller for parents through a callback, while MessageDepths works
 * out the same depths in bulk from a whole table. The rest are small conversions that keep no
 * state, so they need no lock and can be called in any order.
 */
#include "server/ServerStore.h"

#include "server/PgStore.h"
#include "server/SqliteStore.h"

#include "base/WireLimits.h"

#include <chrono>
#include <ctime>
#include <unordered_map>
#include <unordered_set>

namespace pw::server {

double NowDateTime() {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    double ms = static_cast<double>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    // The UTC offset is added before the division because the result is local time. At offset 0, t
    // = 43200 gives 0.5 + 25569 = 25569.5, noon on 1 January 1970.
    double seconds = static_cast<double>(t) + static_cast<double>(local.tm_gmtoff) + ms / 1000.0;
    return seconds / 86400.0 + 25569.0;
}

bool HoldsLineBreakOrNul(std::string_view text) {
    // The length 3 is given explicitly, as the view would otherwise end before the NUL and never
    // search for it.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string CleanedItemText(std::string_view text) {
    std::string cleaned(text);
    for (char& c : cleaned)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    // Only the ends are trimmed: "a\r\nb" becomes "a" and "b" with two blanks between, and a text
    // of nothing but blanks comes back empty.
    const auto first = cleaned.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return cleaned.substr(first, cleaned.find_last_not_of(' ') - first + 1);
}

std::int64_t MessageTextBytes(const TForumMessage& m) {
    return static_cast<std::int64_t>(m.Subject.size() + m.Severity.size() + m.Body.size() + m.Author.size());
}

TReplyPlace PlaceReply(std::int64_t parentID, int maxDepth,
                       const std::function<std::optional<std::pair<std::int64_t, int>>(std::int64_t)>& find) {
    TReplyPlace place;
    place.ParentID = parentID;
    if (parentID == 0) {
        place.Found = true;
        return place;
    }
    // With maxDepth 3, a reply to a message 3 deep climbs once to that message's parent, 2 deep,
    // and is stored there at depth 3. A message whose parent is 0 ends the climb whatever its
    // depth.
    for (std::int64_t at = parentID;;) {
        const auto parent = find(at);
        if (!parent) {
            // A deep message whose own parent is gone keeps the reply below it.
            place.Found = at != parentID;
            return place;
        }
        const auto [above, depth] = *parent;
        place.ParentID = at;
        place.Depth = depth + 1;
        if (maxDepth <= 0 || depth < maxDepth || above == 0) {
            place.Found = true;
            return place;
        }
        at = above;
    }
}

std::string UploaderAddress(const std::string& uploader) {
    if (uploader.empty() || uploader.back() != ')') return {};
    const auto open = uploader.rfind(" (");
    if (open == std::string::npos) return {};
    return uploader.substr(open + 2, uploader.size() - open - 3);
}

std::vector<std::pair<std::int64_t, int>> MessageDepths(const std::vector<std::pair<std::int64_t, std::int64_t>>& parents) {
    std::unordered_map<std::int64_t, std::int64_t> parentOf;
    parentOf.reserve(parents.size());
    for (const auto& [id, parent] : parents)
        parentOf.emplace(id, parent);
    std::unordered_map<std::int64_t, int> depth;
    depth.reserve(parents.size());
    std::vector<std::int64_t> chain;
    std::unordered_set<std::int64_t> onChain;
    // Each pass climbs from one message to a known depth or a top, then numbers the chain
    // downwards. The pairs (1,0), (5,1), (9,5) give 0, 1 and 2.
    for (const auto& [start, ignored] : parents) {
        if (depth.contains(start)) continue;
        chain.clear();
        onChain.clear();
        std::int64_t id = start;
        int base = 0; // the depth of the message above the chain's top
        for (;;) {
            chain.push_back(id);
            onChain.insert(id);
            const std::int64_t parent = parentOf[id];
            if (parent == 0) {
                base = id == TServerStore::RootMessageID ? -1 : 0;
                break;
            }
            if (auto known = depth.find(parent); known != depth.end()) {
                base = known->second;
                break;
            }
            // A missing parent, or a loop a damaged table could hold: a thread's first message.
            if (!parentOf.contains(parent) || onChain.contains(parent)) {
                base = 0;
                break;
            }
            id = parent;
        }
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            depth[*it] = ++base;
    }
    // The result keeps the order of the input, which KeyStoredRecords relies on to match depths
    // with keys by index.
    std::vector<std::pair<std::int64_t, int>> out;
    out.reserve(parents.size());
    for (const auto& [id, parent] : parents)
        out.emplace_back(id, depth[id]);
    return out;
}

std::int64_t ItemLimitOf(const std::optional<std::string>& stored) {
    if (!stored) return kDefaultSharedItemLimit;
    try {
        std::size_t used = 0;
        const long long n = std::stoll(*stored, &used);
        // stoll stops at the first character that is no digit, so "500x" is caught by comparing
        // lengths. Zero and negative numbers also give the default, as do the exceptions for no
        // number or one out of range.
        if (used == stored->size() && n > 0) return n;
    } catch (const std::exception&) {
    }
    return kDefaultSharedItemLimit;
}

std::string JoinPollAnswers(const std::vector<std::string>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) out += '\n';
        out += lines[i];
    }
    return out;
}

std::vector<std::string> SplitPollAnswers(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    // The "<=" keeps an empty last line: "a\n" gives "a" and "". An empty text gives one empty
    // answer, so an empty list does not survive joining and splitting.
    while (start <= text.size()) {
        std::size_t lf = text.find('\n', start);
        if (lf == std::string::npos) lf = text.size();
        out.push_back(text.substr(start, lf - start));
        start = lf + 1;
    }
    return out;
}

bool IsPostgresDatabase(const std::string& database) {
    return database.rfind("postgresql://", 0) == 0 || database.rfind("postgres://", 0) == 0;
}

std::unique_ptr<TServerStore> OpenServerStore(const std::string& database) {
    if (IsPostgresDatabase(database)) return std::make_unique<TPgStore>(database);
    return std::make_unique<TSqliteStore>(database);
}

} // namespace pw::server
