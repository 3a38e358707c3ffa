#include "server/ServerStore.h"

#include "server/PgStore.h"
#include "server/SqliteStore.h"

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

bool IsPostgresDatabase(const std::string& database) {
    return database.rfind("postgresql://", 0) == 0 || database.rfind("postgres://", 0) == 0;
}

std::unique_ptr<TServerStore> OpenServerStore(const std::string& database) {
    if (IsPostgresDatabase(database)) return std::make_unique<TPgStore>(database);
    return std::make_unique<TSqliteStore>(database);
}

} // namespace pw::server
