// The PostgreSQL connection pool: limits, recycling, broken connections, failed transactions.
#include <algorithm>
#include <thread>

#include "db/postgres_engine.h"
#include "db_test_helpers.h"

namespace kelvra::db {
namespace {

using namespace std::chrono_literals;

// Drives connection pools against a live PostgreSQL server and judges them from outside. A
// separate handle, monitor, is opened in SetUp and counts or terminates the server sessions that
// belong to the pool under test. Each test builds its own pool through poolWith, so limits and
// open connections are not shared between tests. On another driver SetUp skips, the test body does
// not run and monitor stays null.
class PostgresPoolTest : public DbTest {
  protected:
    void SetUp() override {
        if (database.driver != "postgres") {
            GTEST_SKIP() << "PostgreSQL connection pool";
        }
        monitor = openDB(database.dataSource, database.driver);
    }

    std::unique_ptr<DB> poolWith(PoolLimits limits) {
        return std::make_unique<DB>(openPostgresEngine(database.dataSource, limits), "postgres");
    }

    // Server connections to the test database, the monitor's own excepted.
    std::int64_t serverConnections() {
        // Counts every other session on this database, so a client left connected elsewhere would
        // raise the number. A failed query gives -1, but the expectation has failed the test by
        // then.
        auto row = monitor->queryRow(
            "SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database() "
            "AND pid <> pg_backend_pid()");
        EXPECT_TRUE(row) << row.error().message;
        return row ? row->int64(0) : -1;
    }

    std::string backendPid(DB& db) {
        auto row = db.queryRow("SELECT pg_backend_pid()");
        EXPECT_TRUE(row) << row.error().message;
        return row ? row->text(0) : "";
    }

    std::unique_ptr<DB> monitor;
};

TEST_F(PostgresPoolTest, OpenAndIdleLimitsHoldUnderLoad) {
    auto db = poolWith({.maxOpen = 3, .maxIdle = 1, .maxLifetime = 300s});
    constexpr int kCallers = 9;
    std::atomic<int> failures{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> callers;
    for (int t = 0; t < kCallers; ++t) {
        callers.emplace_back([&] {
            for (int r = 0; r < 3; ++r) {
                failures += !db->query("SELECT pg_sleep(0.05)");
            }
            ++finished;
        });
    }
    std::int64_t most = 0;
    // Samples while the callers work: 9 callers with 3 sleeps of 50 ms over 3 connections take
    // about 450 ms, and a sample is taken roughly every 10 ms.
    while (finished < kCallers) {
        most = std::max(most, serverConnections());
        std::this_thread::sleep_for(10ms);
    }
    for (auto& caller : callers) {
        caller.join();
    }
    EXPECT_EQ(failures, 0);
    EXPECT_LE(most, 3);
    EXPECT_GE(most, 2) << "callers did not run side by side";
    // With all callers joined, maxIdle = 1 leaves one of the up to three connections open.
    EXPECT_EQ(serverConnections(), 1);
}

TEST_F(PostgresPoolTest, ConnectionsAreReusedUntilTheirLifetimeEnds) {
    auto lasting = poolWith({});
    EXPECT_EQ(backendPid(*lasting), backendPid(*lasting));
    // With a lifetime of zero a returned connection is already too old for the next call, so the
    // two backends differ.
    auto shortLived = poolWith({.maxOpen = 25, .maxIdle = 5, .maxLifetime = 0s});
    EXPECT_NE(backendPid(*shortLived), backendPid(*shortLived));
}

TEST_F(PostgresPoolTest, IdleConnectionEndedByTheServerIsReplacedBeforeUse) {
    auto db = poolWith({.maxOpen = 1, .maxIdle = 1, .maxLifetime = 300s});
    const std::string pid = backendPid(*db);
    mustExec(*monitor, "SELECT pg_terminate_backend(" + pid + ")");
    // pg_terminate_backend only signals the backend and may return before it has exited.
    std::this_thread::sleep_for(50ms);
    const std::string replacement = backendPid(*db);  // no statement runs on the cut connection
    EXPECT_FALSE(replacement.empty());
    EXPECT_NE(replacement, pid);
}

TEST_F(PostgresPoolTest, CommitOfAFailedTransactionFails) {
    auto db = poolWith({.maxOpen = 1, .maxIdle = 1, .maxLifetime = 300s});
    mustExec(*db, "CREATE TABLE items (id BIGINT PRIMARY KEY)");
    {
        // The inner scope ends the transaction object before the count below, which needs the
        // pool's single connection.
        auto tx = db->begin();
        ASSERT_TRUE(tx) << tx.error().message;
        mustExec(**tx, "INSERT INTO items VALUES (1)");
        EXPECT_FALSE((*tx)->exec("INSERT INTO items VALUES (1)"));
        // PostgreSQL answers COMMIT in an aborted transaction with a rollback and no error, so the
        // failure has to be recognised from that answer.
        EXPECT_FALSE((*tx)->commit());
    }
    // The one connection came back clean and nothing of the transaction stayed.
    EXPECT_EQ(firstColumn(*db, "SELECT COUNT(*) FROM items"), std::vector<std::string>{"0"});
}

}  // namespace
}  // namespace kelvra::db
