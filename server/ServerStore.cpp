#include "server/ServerStore.h"

#include "server/PgStore.h"
#include "server/SqliteStore.h"

#include "base/WireLimits.h"

#include <chrono>
#include <ctime>

namespace pw::server {

double NowDateTime() {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&t, &local);
    double ms = static_cast<double>(duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000);
    double seconds = static_cast<double>(t) + static_cast<double>(local.tm_gmtoff) + ms / 1000.0;
    return seconds / 86400.0 + 25569.0;
}

bool HoldsLineBreakOrNul(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

std::string CleanedItemText(std::string_view text) {
    std::string cleaned(text);
    for (char& c : cleaned)
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    const auto first = cleaned.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return cleaned.substr(first, cleaned.find_last_not_of(' ') - first + 1);
}

std::int64_t ItemLimitOf(const std::optional<std::string>& stored) {
    if (!stored) return kDefaultSharedItemLimit;
    try {
        std::size_t used = 0;
        const long long n = std::stoll(*stored, &used);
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
