#pragma once
// The databases the server's tests run against, one parameter per store:
//   "sqlite"    a file in a temporary folder
//   "postgres"  a new database on the tests' PostgreSQL server (tests/support/postgres.sh, whose
//               base URL ctest passes in PW_TEST_POSTGRES_URL), dropped afterwards
// Without that URL the PostgreSQL cases are skipped with a word why.

#include "TempDir.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <unistd.h>

namespace pw::test {

inline std::string PostgresBaseUrl() {
    const char* url = std::getenv("PW_TEST_POSTGRES_URL");
    return url ? url : "";
}

// Runs one statement on the server's maintenance database; throws with the server's message.
inline void PostgresAdmin(const std::string& sql) {
    PGconn* c = PQconnectdb((PostgresBaseUrl() + "postgres").c_str());
    if (PQstatus(c) != CONNECTION_OK) {
        std::string e = PQerrorMessage(c);
        PQfinish(c);
        throw std::runtime_error("cannot reach the test PostgreSQL server: " + e);
    }
    PGresult* r = PQexec(c, sql.c_str());
    const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
    std::string e = ok ? "" : PQresultErrorMessage(r);
    PQclear(r);
    PQfinish(c);
    if (!ok) throw std::runtime_error(e);
}

class TestDatabase {
  public:
    explicit TestDatabase(std::string backend) : backend_(std::move(backend)) {
        if (backend_ == "sqlite") {
            name_ = dir_.file("server.db");
            return;
        }
        if (PostgresBaseUrl().empty()) return;
        static std::atomic<int> serial{0};
        pgName_ = "pwtest_" + std::to_string(getpid()) + "_" + std::to_string(serial++);
        PostgresAdmin("DROP DATABASE IF EXISTS " + pgName_ + " WITH (FORCE)");
        PostgresAdmin("CREATE DATABASE " + pgName_);
        name_ = PostgresBaseUrl() + pgName_;
    }
    ~TestDatabase() {
        if (!pgName_.empty()) {
            try {
                PostgresAdmin("DROP DATABASE IF EXISTS " + pgName_ + " WITH (FORCE)");
            } catch (const std::exception&) {
            }
        }
    }
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;

    // Empty when the backend cannot run here (no PostgreSQL server given).
    const std::string& Name() const { return name_; }
    bool Available() const { return !name_.empty(); }
    const std::string& Backend() const { return backend_; }
    TempDir& Dir() { return dir_; }

  private:
    std::string backend_;
    TempDir dir_;
    std::string name_;
    std::string pgName_;
};

// For INSTANTIATE_TEST_SUITE_P(..., ::testing::Values("sqlite", "postgres"), BackendName).
inline std::string BackendName(const ::testing::TestParamInfo<std::string>& info) { return info.param; }

} // namespace pw::test

#define PW_SKIP_WITHOUT(db)                                                                                            \
    if (!(db).Available()) GTEST_SKIP() << "no PostgreSQL server for the tests (PW_TEST_POSTGRES_URL)"
