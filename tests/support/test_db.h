#pragma once
// Fresh databases for tests, on the engine chosen by KELVRA_TEST_DB: "sqlite" (the default) or
// "postgres", which needs KELVRA_TEST_PG_URL, the URL of a server where the user may create
// databases. Misconfiguration throws std::runtime_error, so the test fails instead of skipping.
#include <memory>
#include <string>

#include "db/db.h"

namespace kelvra::testing {

bool testingPostgres();

// An empty database of its own; dropped (PostgreSQL) or deleted with its directory (SQLite) on
// destruction. Close every handle on it before it is destroyed.
struct TestDatabase {
    std::string driver;      // "sqlite" or "postgres", as initDB takes it
    std::string dataSource;  // file path or connection URL, as initDB takes it
    std::string cleanup;     // the temporary directory or the database name

    TestDatabase() = default;
    TestDatabase(TestDatabase&& other) noexcept;
    TestDatabase& operator=(TestDatabase&&) = delete;
    ~TestDatabase();
};

TestDatabase makeTestDatabase();

// initDB on the database; throws std::runtime_error with the error message when it fails.
std::unique_ptr<db::DB> openMigrated(const TestDatabase& database);

}  // namespace kelvra::testing
