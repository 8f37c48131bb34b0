// Behaviour both engines share: values in and out, errors, transactions, concurrent use.
#include <chrono>
#include <future>
#include <thread>

#include "db_test_helpers.h"

namespace kelvra::db {
namespace {

// Works on a handle from openDB and a single table of its own, items. The handle is a member of
// this class and the database of its base, so the handle is destroyed first.
class EngineTest : public DbTest {
  protected:
    void SetUp() override {
        // openDB hands back a handle even for a database it cannot reach; the CREATE TABLE below
        // is the first statement and so the first place where a bad connection shows.
        db = openDB(database.dataSource, database.driver);
        mustExec(*db, "CREATE TABLE items (id INTEGER PRIMARY KEY, label TEXT, n BIGINT)");
    }

    // A failed query gives -1, which no count can equal, so the caller's comparison fails as well
    // instead of reading a row that is not there.
    std::int64_t count() {
        auto row = db->queryRow("SELECT COUNT(*) FROM items");
        EXPECT_TRUE(row) << row.error().message;
        return row ? row->int64(0) : -1;
    }

    std::unique_ptr<DB> db;
};

// Writes each pair through bound parameters and reads it back. The cases sit at the edges: an
// empty string must stay distinct from NULL, the 64-bit limits must keep their last digit, and
// quotes or a question mark inside a value must not be taken for SQL.
TEST_F(EngineTest, ValuesTravelUnchanged) {
    struct Case {
        Param label, n;
        std::optional<std::string> labelOut, nOut;
    };
    const Case cases[] = {
        {std::string("plain"), std::int64_t{0}, "plain", "0"},
        {std::string(""), std::int64_t{INT64_MAX}, "", "9223372036854775807"},
        {std::string("ünïcødé ✓ 'quoted' ?"), std::int64_t{INT64_MIN}, "ünïcødé ✓ 'quoted' ?",
         "-9223372036854775808"},
        {nullptr, nullptr, std::nullopt, std::nullopt},
        {std::string("12"), std::int64_t{-7}, "12", "-7"},
    };
    // Raised before each use, so the rows get ids 1 to 5.
    std::int64_t id = 0;
    for (const auto& c : cases) {
        ++id;
        mustExec(*db, db->q("INSERT INTO items (id, label, n) VALUES (?, ?, ?)"),
                 {id, c.label, c.n});
        auto row = db->queryRow(db->q("SELECT label, n, id FROM items WHERE id = ?"), {id});
        ASSERT_TRUE(row) << row.error().message;
        // optText gives an integer column as decimal digits and NULL as no value, so both columns
        // can be compared the same way.
        EXPECT_EQ(row->optText(0), c.labelOut) << id;
        EXPECT_EQ(row->optText(1), c.nOut) << id;
        EXPECT_EQ(row->int64(2), id);
    }
}

TEST_F(EngineTest, ExecReportsChangesAndQueryRowReportsNotFound) {
    mustExec(*db, "INSERT INTO items (id, label) VALUES (1, 'a'), (2, 'b'), (3, 'a')");
    auto updated = db->exec(db->q("UPDATE items SET n = 5 WHERE label = ?"), {std::string("a")});
    ASSERT_TRUE(updated) << updated.error().message;
    // Rows 1 and 3 carry the label a; row 2 must not be counted.
    EXPECT_EQ(updated->rowsAffected, 2);

    // SQLite fills an omitted INTEGER PRIMARY KEY with the highest id plus one, here 3 + 1 = 4. In
    // PostgreSQL the same column has no default, so this insert would be refused for its null key.
    if (!db->isPostgres()) {
        auto inserted = db->exec("INSERT INTO items (label) VALUES ('auto')");
        ASSERT_TRUE(inserted) << inserted.error().message;
        EXPECT_EQ(inserted->lastInsertId, 4);
    }

    auto missing = db->queryRow(db->q("SELECT id FROM items WHERE id = ?"), {std::int64_t{42}});
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().isNotFound());
    // Other failures are not mistaken for an absent row.
    auto broken = db->queryRow("SELECT id FROM no_such_table");
    ASSERT_FALSE(broken);
    EXPECT_FALSE(broken.error().isNotFound());
}

// The rows a visitor sees, in order, as "label|n" with NULL shown as "-"; each row's isNull and
// int64 are checked against its cells on the way.
std::vector<std::string> visitedRows(Executor& on, std::string_view sql) {
    std::vector<std::string> seen;
    // The visitor copies each cell into a string of its own, so nothing in the result depends on
    // the row once the visitor has returned.
    auto read = on.forEachRow(sql, {}, [&seen](const RowView& row) {
        EXPECT_EQ(row.size(), 2u);
        EXPECT_EQ(row.isNull(0), !row.cell(0).has_value());
        // NULL is expected to read as 0. The text is parsed only when the cell has a value,
        // because stoll throws on text without digits.
        EXPECT_EQ(row.int64(1), row.isNull(1) ? 0 : std::stoll(std::string(row.text(1))));
        seen.push_back(std::string(row.cell(0).value_or("-")) + "|" +
                       std::string(row.cell(1).value_or("-")));
    });
    EXPECT_TRUE(read) << read.error().message;
    return seen;
}

TEST_F(EngineTest, StreamedRowsMatchCollectedRowsOnTheHandleAndInATransaction) {
    mustExec(*db,
             "INSERT INTO items (id, label, n) VALUES (1, 'one', -5), (2, NULL, NULL), "
             "(3, '', 9223372036854775807)");
    const std::string sql = "SELECT label, n FROM items ORDER BY id";
    const std::vector<std::string> expected = {"one|-5", "-|-", "|9223372036854775807"};
    EXPECT_EQ(visitedRows(*db, sql), expected);
    auto tx = db->begin();
    ASSERT_TRUE(tx) << tx.error().message;
    // The first star takes the pointer out of the result, the second the transaction itself, which
    // is an Executor just as the handle is.
    EXPECT_EQ(visitedRows(**tx, sql), expected);
    ASSERT_TRUE((*tx)->commit());

    auto rows = db->query(sql);
    ASSERT_TRUE(rows) << rows.error().message;
    ASSERT_EQ(rows->size(), expected.size());
    EXPECT_EQ((*rows)[1].optText(0), std::nullopt);
    EXPECT_EQ((*rows)[2].text(1), "9223372036854775807");
}

TEST_F(EngineTest, AFailingStreamedStatementVisitsNothing) {
    bool visited = false;
    auto read = db->forEachRow("SELECT id FROM no_such_table", {},
                               [&visited](const RowView&) { visited = true; });
    ASSERT_FALSE(read);
    EXPECT_FALSE(visited);
}

TEST_F(EngineTest, ErrorsCarryTheEnginesMessageAndAKindFromItsCode) {
    mustExec(*db, "CREATE TABLE names (name TEXT UNIQUE)");
    mustExec(*db, "INSERT INTO names VALUES ('x')");
    auto duplicate = db->exec("INSERT INTO names VALUES ('x')");
    ASSERT_FALSE(duplicate);
    // PostgreSQL builds the name of an unnamed unique constraint from table and column, hence
    // names_name_key although the CREATE TABLE names none.
    EXPECT_EQ(duplicate.error().message,
              db->isPostgres() ? "duplicate key value violates unique constraint \"names_name_key\""
                               : "UNIQUE constraint failed: names.name");

    // Item 1 has two uses: a second insert with id 1 collides with it, and the refs rows need it
    // as their parent.
    mustExec(*db, "INSERT INTO items (id, n) VALUES (1, 0)");
    mustExec(*db,
             "CREATE TABLE refs (item INTEGER NOT NULL REFERENCES items(id), n INTEGER "
             "CHECK (n >= 0))");
    // A column that takes integers only: PostgreSQL's types are strict, SQLite's only when asked.
    mustExec(*db, db->isPostgres() ? "CREATE TABLE numbers (n BIGINT)"
                                   : "CREATE TABLE numbers (n INTEGER) STRICT");
    struct Case {
        std::string sql;
        Params params;
        ErrorKind kind;
    };
    const Case cases[] = {
        {"INSERT INTO names VALUES ('x')", {}, ErrorKind::Conflict},
        {"INSERT INTO items (id) VALUES (1)", {}, ErrorKind::Conflict},  // primary key
        {"INSERT INTO refs (item, n) VALUES (42, 1)", {}, ErrorKind::MissingReference},
        {"INSERT INTO refs (item, n) VALUES (NULL, 1)", {}, ErrorKind::Refused},
        {"INSERT INTO refs (item, n) VALUES (1, -1)", {}, ErrorKind::Refused},
        {"INSERT INTO numbers (n) VALUES (?)", {std::string("abc")}, ErrorKind::Refused},
        {"DELETE FROM items WHERE id = 1", {}, ErrorKind::MissingReference},  // a refs row names it
        {"SELECT id FROM no_such_table", {}, ErrorKind::Failure},
        {"INSERT INTO names VALUES (?)", {}, ErrorKind::Failure},  // an argument missing
    };
    // Needed by the DELETE case: with no refs row pointing to item 1, the delete would succeed.
    mustExec(*db, "INSERT INTO refs (item, n) VALUES (1, 1)");
    // Each statement must fail and so changes nothing, which lets the rows prepared above serve
    // all cases in whatever order they stand.
    for (const Case& c : cases) {
        auto failed = db->exec(db->q(c.sql), c.params);
        ASSERT_FALSE(failed) << c.sql;
        EXPECT_EQ(failed.error().kind, c.kind) << c.sql << ": " << failed.error().message;
        EXPECT_FALSE(failed.error().message.empty()) << c.sql;
    }
}

// Tries the three ways a transaction can end: dropping the handle and rolling back undo its
// writes, committing keeps them.
TEST_F(EngineTest, TransactionsCommitOrRollBack) {
    {
        auto tx = db->begin();
        ASSERT_TRUE(tx) << tx.error().message;
        mustExec(**tx, "INSERT INTO items (id) VALUES (1)");
        // The transaction's own statements see its writes.
        EXPECT_EQ(firstColumn(**tx, "SELECT COUNT(*) FROM items"), std::vector<std::string>{"1"});
    }  // dropped without commit
    EXPECT_EQ(count(), 0);

    auto tx = db->begin();
    ASSERT_TRUE(tx) << tx.error().message;
    mustExec(**tx, "INSERT INTO items (id) VALUES (2)");
    ASSERT_TRUE((*tx)->commit());
    EXPECT_EQ(count(), 1);
    // A finished transaction refuses further use instead of running on the bare connection.
    EXPECT_FALSE((*tx)->exec("INSERT INTO items (id) VALUES (3)"));
    EXPECT_FALSE((*tx)->rollback());
    // Still one row: had the insert of id 3 reached the connection, it would have been kept and
    // counted.
    EXPECT_EQ(count(), 1);

    auto rolled = db->begin();
    ASSERT_TRUE(rolled) << rolled.error().message;
    mustExec(**rolled, "DELETE FROM items");
    ASSERT_TRUE((*rolled)->rollback());
    EXPECT_EQ(count(), 1);
}

// SQLite keeps a transaction open when its commit fails on a deferred foreign key. Unless it is
// then rolled back, the next begin on that connection fails, because SQLite does not nest
// transactions.
TEST_F(EngineTest, FailedCommitLeavesTheConnectionClean) {
    mustExec(*db, "CREATE TABLE parents (id INTEGER PRIMARY KEY)");
    mustExec(*db,
             "CREATE TABLE children (parent INTEGER REFERENCES parents(id) "
             "DEFERRABLE INITIALLY DEFERRED)");
    {
        auto tx = db->begin();
        ASSERT_TRUE(tx) << tx.error().message;
        // Accepted for now although parents is empty, because the reference is deferred.
        mustExec(**tx, "INSERT INTO children VALUES (7)");
        EXPECT_FALSE((*tx)->commit());  // the deferred reference is checked here
    }
    EXPECT_EQ(firstColumn(*db, "SELECT COUNT(*) FROM children"), std::vector<std::string>{"0"});
    auto next = db->begin();
    ASSERT_TRUE(next) << next.error().message;
    mustExec(**next, "INSERT INTO items (id) VALUES (1)");
    ASSERT_TRUE((*next)->commit());
    EXPECT_EQ(count(), 1);
}

TEST_F(EngineTest, ReadsRunBesideAnOpenWriteAndSeeWhatIsCommitted) {
    mustExec(*db, "INSERT INTO items (id) VALUES (1)");
    auto tx = db->begin();
    ASSERT_TRUE(tx) << tx.error().message;
    mustExec(**tx, "INSERT INTO items (id) VALUES (2)");
    if (!db->isPostgres()) {
        // Every commit waits for the log on disk: an answered change survives a power cut.
        EXPECT_EQ(firstColumn(**tx, "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
        EXPECT_EQ(firstColumn(**tx, "PRAGMA synchronous"), std::vector<std::string>{"2"});
    }
    // Another thread reads while the transaction holds the write lock. (The wait only keeps a
    // reader that blocks from hanging the test run.)
    auto read = std::async(std::launch::async, [&] { return count(); });
    // Recorded before the commit, since the commit may itself release a blocked reader and make it
    // look as if it had been ready in time.
    const bool readBeforeCommit =
        read.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    ASSERT_TRUE((*tx)->commit());  // also frees a read that waited for it
    EXPECT_TRUE(readBeforeCommit) << "a read waited for the open write transaction";
    // A reader that finished only after the commit may have counted either state, so its value is
    // checked only if it was ready before; then row 2 must not be in it. A future from std::async
    // that is never read still waits for its thread when destroyed.
    if (readBeforeCommit) {
        EXPECT_EQ(read.get(), 1);
    }
    EXPECT_EQ(count(), 2);

    // A write that returns rows runs as a write, not on a connection that only reads.
    auto inserted = db->query("INSERT INTO items (id, label) VALUES (3, 'r') RETURNING label");
    ASSERT_TRUE(inserted) << inserted.error().message;
    ASSERT_EQ(inserted->size(), 1u);
    EXPECT_EQ(inserted->front().text(0), "r");
    EXPECT_EQ(count(), 3);
}

TEST_F(EngineTest, ConcurrentCallersAllSucceed) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 10;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int r = 0; r < kRounds; ++r) {
                // Ids stay unique as long as kRounds is at most 1000: thread 3 in round 7 writes
                // 3007.
                const std::int64_t id = t * 1000 + r;
                const std::string insert = db->q("INSERT INTO items (id, n) VALUES (?, ?)");
                // Even rounds write straight on the handle and odd ones through a transaction, so
                // that both kinds overlap.
                if (r % 2 == 0) {
                    // A negated result is true on error and adds 1, a success adds 0. The threads
                    // only count; the test judges the sum after joining them.
                    failures += !db->exec(insert, {id, std::int64_t{t}});
                    continue;
                }
                auto tx = db->begin();
                if (!tx) {
                    ++failures;
                    continue;
                }
                failures += !(*tx)->exec(insert, {id, std::int64_t{t}});
                failures += !(*tx)->query("SELECT COUNT(*) FROM items");
                failures += !(*tx)->commit();
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(count(), kThreads * kRounds);
}

TEST_F(EngineTest, OverlappingWritesEachCommitOrRollBackOnTheirOwn) {
    constexpr int kThreads = 16;
    constexpr int kRounds = 20;
    mustExec(*db, "INSERT INTO items (id) VALUES (0)");
    std::atomic<int> failures{0};
    std::atomic<int> committed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Counting from 1 keeps thread 0 away from the existing row 0 and makes the multiples
            // of 3 number exactly kRounds / 3, here 6.
            for (int r = 1; r <= kRounds; ++r) {
                const std::int64_t id = t * 1000 + r;
                auto tx = db->begin();
                // begin is tested first, so a failed one is not dereferenced. Leaving the round
                // drops the transaction, which rolls it back.
                if (!tx || !(*tx)->exec(db->q("INSERT INTO items (id) VALUES (?)"), {id})) {
                    ++failures;
                    continue;
                }
                // Every third transaction then fails a statement and is rolled back; the writes
                // sharing its commit must not notice.
                if (r % 3 == 0) {
                    // Row 0 exists from the start, so this insert has to fail, and here it is
                    // success that counts as a failure. The rollback must still work after the
                    // refused statement.
                    failures += (*tx)->exec("INSERT INTO items (id) VALUES (0)").has_value();
                    failures += !(*tx)->rollback();
                    continue;
                }
                if (!(*tx)->commit()) {
                    ++failures;
                    continue;
                }
                ++committed;
                // Committed means visible to every other connection by the time commit returns.
                auto seen = db->query(db->q("SELECT id FROM items WHERE id = ?"), {id});
                failures += !seen || seen->size() != 1;
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, 0);
    // Each of the 16 threads commits 20 - 6 = 14 rounds, 224 in all; with row 0 the table then
    // holds 225.
    EXPECT_EQ(committed, kThreads * (kRounds - kRounds / 3));
    EXPECT_EQ(count(), committed + 1);
    // id % 1000 gives the round back: 5006 is round 6 of thread 5, which was rolled back and must
    // be absent. Row 0 would match the remainder too, hence the id > 0.
    EXPECT_EQ(firstColumn(*db, "SELECT COUNT(*) FROM items WHERE id % 1000 % 3 = 0 AND id > 0"),
              std::vector<std::string>{"0"});
}

}  // namespace
}  // namespace kelvra::db
