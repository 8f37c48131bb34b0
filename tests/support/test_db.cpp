/*
 * Gives each test a scratch database on the engine picked by KELVRA_TEST_DB and removes it again
 * when its TestDatabase is destroyed. The factory records in `cleanup` what has to be removed, and
 * the destructor acts on that field alone, so an empty one means there is nothing to do.
 * PostgreSQL databases are created and dropped through the administrative URL, while a SQLite
 * database is a file in a temporary directory of its own.
 */
#include "support/test_db.h"

#include <libpq-fe.h>
#include <unistd.h>

#include <atomic>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <stdexcept>

namespace kelvra::testing {
namespace {

// An unset variable and an empty one look the same to callers; a null pointer must not reach the
// std::string constructor.
std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string adminUrl() {
    std::string url = env("KELVRA_TEST_PG_URL");
    if (url.empty()) {
        throw std::runtime_error(
            "KELVRA_TEST_DB=postgres needs KELVRA_TEST_PG_URL (a server where databases may be "
            "created); scripts/pg-temp.sh start prints one");
    }
    return url;
}

// Runs one statement on the administrative database, outside any transaction.
void adminExec(const std::string& sql) {
    PGconn* conn = PQconnectdb(adminUrl().c_str());
    // libpq owns its error texts and frees them with the result or the connection, so the message
    // is copied here and thrown only after both are released.
    std::string error;
    if (PQstatus(conn) != CONNECTION_OK) {
        error = PQerrorMessage(conn);
    } else {
        PGresult* res = PQexec(conn, sql.c_str());
        if (PQresultStatus(res) != PGRES_COMMAND_OK) {
            error = PQresultErrorMessage(res);
        }
        PQclear(res);
    }
    // A connection that failed to open still has to be finished, so this runs on both paths.
    PQfinish(conn);
    if (!error.empty()) {
        throw std::runtime_error(sql + ": " + error);
    }
}

// The process id keeps parallel test processes apart and the counter keeps databases within one
// process apart: process 4711 gets 4711_1, then 4711_2.
std::string uniqueSuffix() {
    static std::atomic<int> counter{0};
    return std::to_string(::getpid()) + "_" + std::to_string(++counter);
}

TestDatabase makePostgresDatabase() {
    // The parse result is a view into this string, so the string has to live until the URL is
    // copied below.
    const std::string admin = adminUrl();
    auto parsed = boost::urls::parse_uri(admin);
    if (!parsed) {
        throw std::runtime_error("KELVRA_TEST_PG_URL is not a URL");
    }
    TestDatabase database;
    database.driver = "postgres";
    database.cleanup = "kelvra_test_" + uniqueSuffix();
    // The name is lower-case letters, digits and underscores, so it needs no quoting in SQL or
    // escaping in the URL. If this throws, the destructor's DROP with IF EXISTS copes with the
    // absent database.
    adminExec("CREATE DATABASE " + database.cleanup);
    boost::urls::url url = *parsed;
    // Only the path changes; user, host, port and query parameters carry over from the
    // administrative URL.
    url.set_path("/" + database.cleanup);
    database.dataSource = std::string(url.buffer());
    return database;
}

TestDatabase makeSqliteDatabase() {
    // mkdtemp overwrites the six X characters in place, so the pattern must be a writable string
    // and afterwards holds the real directory name.
    std::string pattern = (std::filesystem::temp_directory_path() / "kelvra-db-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary directory");
    }
    TestDatabase database;
    database.driver = "sqlite";
    database.cleanup = pattern;
    database.dataSource = pattern + "/kelvra.db";
    return database;
}

}  // namespace

bool testingPostgres() {
    const std::string engine = env("KELVRA_TEST_DB");
    if (engine.empty() || engine == "sqlite") {
        return false;
    }
    if (engine == "postgres") {
        return true;
    }
    throw std::runtime_error("KELVRA_TEST_DB must be sqlite or postgres, not " + engine);
}

// A moved-from std::string has no guaranteed content, so `cleanup` is explicitly emptied;
// otherwise the source's destructor could remove the database its new owner still uses.
TestDatabase::TestDatabase(TestDatabase&& other) noexcept
    : driver(std::move(other.driver)),
      dataSource(std::move(other.dataSource)),
      cleanup(std::exchange(other.cleanup, std::string())) {}

TestDatabase::~TestDatabase() {
    if (cleanup.empty()) {
        return;
    }
    // An exception leaving a destructor would terminate the whole test program.
    try {
        if (driver == "postgres") {
            adminExec("DROP DATABASE IF EXISTS " + cleanup + " WITH (FORCE)");
        } else {
            std::filesystem::remove_all(cleanup);
        }
    } catch (const std::exception&) {
        // A leftover scratch database is harmless; the test's own result matters.
    }
}

TestDatabase makeTestDatabase() {
    return testingPostgres() ? makePostgresDatabase() : makeSqliteDatabase();
}

std::unique_ptr<db::DB> openMigrated(const TestDatabase& database) {
    auto handle = db::initDB(database.dataSource, database.driver);
    if (!handle) {
        throw std::runtime_error("initDB: " + handle.error().message);
    }
    return std::move(*handle);
}

}  // namespace kelvra::testing
