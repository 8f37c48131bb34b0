/*
 * Checks the schema that a migrated database ends up with, and the code that relies on it, on the
 * engine under test. The schema tests read the engine's own catalog through catalogFor, whose
 * queries differ by engine but give rows of the same form, so one expected list mostly serves
 * both. Other tests insert and delete rows to see defaults and foreign keys at work, or compare
 * query plans and the month check run in SQL. Tests that open the database twice use the same
 * fixture database, so the second handle finds what the first one left.
 */
#include "db/migrate.h"

#include "db_test_helpers.h"
#include "domain/recurrence.h"

namespace kelvra::db {
namespace {

// Catalog queries of each engine, each giving one text per row in a stable order.
struct Catalog {
    // snapshot takes in the definitions themselves, not just names, so that comparing two of them
    // also reveals a changed column, default or index.
    std::string tables, taskColumns, taskNullability, completionsReference, indexes, snapshot;
};

// Picks the queries by engine. The values fill Catalog by position, so a new field needs its query
// at the same place in both lists.
Catalog catalogFor(const DB& db) {
    if (db.isPostgres()) {
        // information_schema and the pg_ catalogs also describe the server's own objects; the
        // filters on the public schema keep those out of the table, index and snapshot lists.
        return {
            "SELECT table_name FROM information_schema.tables WHERE table_schema='public' "
            "ORDER BY table_name",
            "SELECT column_name FROM information_schema.columns WHERE table_name='tasks' "
            "ORDER BY ordinal_position",
            "SELECT column_name || ':' || is_nullable FROM information_schema.columns "
            "WHERE table_name='tasks' AND column_name IN ('start_date','end_date') "
            "ORDER BY column_name",
            "SELECT confrelid::regclass::text FROM pg_constraint "
            "WHERE conrelid='completions'::regclass AND contype='f'",
            "SELECT indexname FROM pg_indexes WHERE schemaname='public' AND indexname LIKE 'idx%' "
            "ORDER BY indexname",
            "SELECT table_name || '.' || column_name || ' ' || data_type || ' ' || is_nullable || "
            "' ' || COALESCE(column_default, '') FROM information_schema.columns "
            "WHERE table_schema='public' UNION ALL SELECT indexdef FROM pg_indexes "
            "WHERE schemaname='public' UNION ALL SELECT conname || ' ' || "
            "pg_get_constraintdef(oid) FROM pg_constraint WHERE "
            "connamespace='public'::regnamespace "
            "ORDER BY 1",
        };
    }
    // SQLite's internal tables have names starting with sqlite and are left out. The notnull flag
    // is turned into the YES or NO that PostgreSQL reports, and notnull and table are quoted
    // because they are keywords. Automatic indexes have a NULL sql, which would turn the whole
    // joined text into NULL without the COALESCE.
    return {
        "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite%' "
        "ORDER BY name",
        "SELECT name FROM pragma_table_info('tasks')",
        R"(SELECT name || ':' || CASE "notnull" WHEN 0 THEN 'YES' ELSE 'NO' END )"
        "FROM pragma_table_info('tasks') WHERE name IN ('start_date','end_date') ORDER BY name",
        R"(SELECT "table" FROM pragma_foreign_key_list('completions'))",
        "SELECT name FROM sqlite_master WHERE type='index' AND name LIKE 'idx%' ORDER BY name",
        "SELECT type || ' ' || name || ' ' || COALESCE(sql, '') FROM sqlite_master ORDER BY 1",
    };
}

TEST_F(DbTest, MigrationCreatesTheCurrentSchema) {
    auto db = testing::openMigrated(database);
    const Catalog catalog = catalogFor(*db);

    EXPECT_EQ(firstColumn(*db, catalog.tables),
              (std::vector<std::string>{"api_tokens", "audit_logs", "completions", "digest_sends",
                                        "settings", "tasks", "users", "webhooks"}));
    // Columns are listed in table order, not by name, so a column added elsewhere than at the end
    // shifts this list.
    EXPECT_EQ(
        firstColumn(*db, catalog.taskColumns),
        (std::vector<std::string>{"id", "title", "description", "type", "metadata", "created_at",
                                  "start_date", "end_date", "user_id", "interval", "archived_at"}));
    EXPECT_EQ(firstColumn(*db, catalog.taskNullability),
              (std::vector<std::string>{"end_date:YES", "start_date:YES"}));
    EXPECT_EQ(firstColumn(*db, catalog.completionsReference), std::vector<std::string>{"tasks"});

    std::vector<std::string> indexes = {"idx_api_tokens_user_id",     "idx_audit_logs_created_at",
                                        "idx_completions_task_month", "idx_tasks_user_created",
                                        "idx_tasks_user_id",          "idx_tasks_user_title_type",
                                        "idx_webhooks_user_id"};
    // SQLite has one index more. The catalog query sorts by name, so it belongs at position 2,
    // after idx_audit_logs_created_at and before idx_completions_task_month.
    if (!db->isPostgres()) {
        indexes.insert(indexes.begin() + 2, "idx_completions_month");
    }
    EXPECT_EQ(firstColumn(*db, catalog.indexes), indexes);
}

// Compares the whole plan text, so a sort fails the test as well as a table scan: SQLite would
// report it as a further step, adding a line to the one expected.
TEST_F(DbTest, TaskReadsRunOnTheirIndexesWithoutASort) {
    if (testing::testingPostgres()) {
        GTEST_SKIP() << "PostgreSQL plans by table statistics; the indexes are checked above";
    }
    struct Case {
        std::string query;
        Params params;
        std::string plan;  // every step's detail, one per line
    };
    const std::vector<Case> cases = {
        {"SELECT id FROM tasks WHERE user_id = ? AND title = ? AND type = ?",
         {std::int64_t{1}, std::string("rent"), std::string("bill")},
         "SEARCH tasks USING COVERING INDEX idx_tasks_user_title_type (user_id=? AND title=? AND "
         "type=?)\n"},
        // How the month list and the report read and order a user's tasks.
        {"SELECT id FROM tasks WHERE user_id = ? AND archived_at IS NULL "
         "ORDER BY created_at ASC, id ASC",
         {std::int64_t{1}},
         "SEARCH tasks USING INDEX idx_tasks_user_created (user_id=?)\n"},
    };
    auto db = testing::openMigrated(database);
    // On the writer: an EXPLAIN reads no table, so a reader would not notice the schema changed
    // since it last read it.
    auto tx = db->begin();
    ASSERT_TRUE(tx) << tx.error().message;
    for (const Case& c : cases) {
        auto plan = (*tx)->query("EXPLAIN QUERY PLAN " + c.query, c.params);
        ASSERT_TRUE(plan) << plan.error().message;
        // Each step is one row of the plan; joining them keeps their number and order in the
        // comparison.
        std::string steps;
        for (const Row& row : *plan)
            steps += row.text(3) + "\n";  // id, parent, notused, detail
        EXPECT_EQ(steps, c.plan) << c.query;
    }
}

TEST_F(DbTest, MigrationLeavesForeignKeysEnforcedAndDefaultsWorking) {
    auto db = testing::openMigrated(database);
    // Only the title is given, so created_at, metadata and interval, read below, come from the
    // column defaults.
    mustExec(*db, "INSERT INTO tasks (title) VALUES ('rent')");
    // No task has the id 999, so an accepted insert would mean that foreign keys are not enforced
    // on this connection.
    EXPECT_FALSE(db->exec(db->q("INSERT INTO completions (task_id, month) VALUES (?, '2025-01')"),
                          {std::int64_t{999}}));

    auto task = db->queryRow("SELECT id, created_at, metadata, interval FROM tasks");
    ASSERT_TRUE(task) << task.error().message;
    EXPECT_EQ(task->text(2), "{}");
    EXPECT_EQ(task->int64(3), 1);
    // A time such as 2025-02-10T08:30:00Z has 20 characters; the length and the final Z check the
    // form without depending on the clock.
    EXPECT_EQ(task->text(1).size(), 20u) << task->text(1);
    EXPECT_EQ(task->text(1).back(), 'Z');

    // Deleting a task takes its completions with it.
    mustExec(*db, db->q("INSERT INTO completions (task_id, month) VALUES (?, '2025-01')"),
             {task->int64(0)});
    mustExec(*db, "DELETE FROM tasks");
    EXPECT_EQ(firstColumn(*db, "SELECT COUNT(*) FROM completions"), std::vector<std::string>{"0"});
}

// The first handle closes at the end of the block, so the second opening meets an existing schema
// with a row in it. An equal snapshot shows that the definitions stayed, the title and start date
// that the data did.
TEST_F(DbTest, SecondMigrationChangesNothing) {
    std::vector<std::string> before;
    {
        auto db = testing::openMigrated(database);
        mustExec(*db, "INSERT INTO tasks (title, start_date) VALUES ('kept', '2025-02')");
        before = firstColumn(*db, catalogFor(*db).snapshot);
        ASSERT_FALSE(before.empty());
    }
    auto db = testing::openMigrated(database);
    EXPECT_EQ(firstColumn(*db, catalogFor(*db).snapshot), before);
    EXPECT_EQ(firstColumn(*db, "SELECT title || ' ' || start_date FROM tasks"),
              std::vector<std::string>{"kept 2025-02"});
}

// One month asked about for one task; the month index is year * 12 + month - 1.
struct IntervalCase {
    const char* startDate;  // nullptr: the month of created_at counts
    const char* createdAt;
    int interval;
    int year, month;
    bool due;
};

// A task is due when the months since its start divide evenly by the interval: from 2025-01 every
// 3 months, July is 6 months on and due, August 7 and not. The first three rows were created in
// 2024-11, from where July would be 8 months, so using created_at by mistake gives the wrong
// answer. An empty start date must count like NULL.
TEST_F(DbTest, IntervalCheckRunsInSql) {
    auto db = testing::openMigrated(database);
    const IntervalCase cases[] = {
        {"2025-01", "2024-11-05T10:00:00Z", 3, 2025, 7, true},
        {"2025-01", "2024-11-05T10:00:00Z", 3, 2025, 8, false},
        {"2025-01", "2024-11-05T10:00:00Z", 3, 2025, 1, true},
        {"2024-11", "2024-01-01T00:00:00Z", 12, 2025, 11, true},
        {"", "2025-02-10T08:30:00Z", 2, 2025, 4, true},
        {"", "2025-02-10T08:30:00Z", 2, 2025, 5, false},
        {nullptr, "2025-02-10T08:30:00Z", 6, 2025, 8, true},
        {nullptr, "2025-02-10T08:30:00Z", 6, 2025, 9, false},
    };
    // The check leaves one placeholder open, the month index, so the same text serves all cases.
    const std::string check =
        db->q("SELECT COUNT(*) FROM tasks WHERE " + domain::intervalCheckSql(*db));
    for (const auto& c : cases) {
        // With only the current case's task in the table, the count is 1 if it is due and 0 if
        // not.
        mustExec(*db, "DELETE FROM tasks");
        // Keeps the two kinds of missing start date apart: nullptr is stored as NULL, an empty
        // string as empty text.
        const Param start = c.startDate ? Param(std::string(c.startDate)) : Param(nullptr);
        mustExec(*db,
                 db->q("INSERT INTO tasks (title, start_date, created_at, interval) "
                       "VALUES ('t', ?, ?, ?)"),
                 {start, std::string(c.createdAt), std::int64_t{c.interval}});
        // July 2025 gives 2025 * 12 + 7 - 1 = 24306. Subtracting 1 makes January the first month
        // of its year, so December and the next January are neighbours.
        const std::int64_t monthIndex = c.year * 12 + c.month - 1;
        EXPECT_EQ(firstColumn(*db, check, {monthIndex}),
                  std::vector<std::string>{c.due ? "1" : "0"})
            << (c.startDate ? c.startDate : "NULL") << " / " << c.createdAt << " every "
            << c.interval << ", asked " << c.year << "-" << c.month;
    }
}

// Replaces the migrated settings table with one keyed by key alone, with no owner, and lets
// MigrateSettingsToUserScoped convert it. The empty date_format value must survive the move like
// any other.
TEST_F(DbTest, SettingsMoveToTheGivenUserOnce) {
    auto db = testing::openMigrated(database);
    mustExec(*db, "DROP TABLE settings");
    mustExec(*db, "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL DEFAULT '')");
    mustExec(*db,
             "INSERT INTO settings (key, value) VALUES ('currency', 'EUR'), ('date_format', '')");
    mustExec(*db,
             "INSERT INTO users (username, password_hash) VALUES ('first', 'x'), ('other', 'y')");
    // The users table was empty, so other has id 2. Choosing the second user shows that the
    // argument decides the owner and not the first row found.
    const std::int64_t userId = 2;

    auto moved = MigrateSettingsToUserScoped(*db, userId);
    ASSERT_TRUE(moved) << moved.error().message;
    const char* rows = "SELECT user_id || ' ' || key || '=' || value FROM settings ORDER BY key";
    const std::vector<std::string> expected = {"2 currency=EUR", "2 date_format="};
    EXPECT_EQ(firstColumn(*db, rows), expected);
    // The query has to fail, which shows that no settings_old table remains; the count of 8 below
    // matches the tables of a freshly migrated schema.
    EXPECT_FALSE(db->query("SELECT * FROM settings_old"));
    EXPECT_EQ(firstColumn(*db, catalogFor(*db).tables).size(), 8u);

    // The new table is the per-user one: it takes a second user's key and enforces the owner.
    mustExec(*db, "INSERT INTO settings (user_id, key, value) VALUES (1, 'currency', 'USD')");
    // No user has the id 99, so the reference to users must refuse this row.
    EXPECT_FALSE(db->exec("INSERT INTO settings (user_id, key, value) VALUES (99, 'x', '')"));
    // Takes the extra row out again so that the list compared after the second call is the same as
    // after the first.
    mustExec(*db, "DELETE FROM settings WHERE user_id = 1");

    // Already per-user: nothing is written.
    auto again = MigrateSettingsToUserScoped(*db, 1);
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(firstColumn(*db, rows), expected);
}

// A data source whose first statement fails: a closed port, or a file in a missing directory.
std::string unreachableSource(const testing::TestDatabase& database) {
    // The timeout of 2 seconds bounds the wait if the port does not refuse at once. SQLite can
    // create a missing file but not the directories above it, so that path cannot be opened.
    return database.driver == "postgres" ? "postgres://kelvra@127.0.0.1:1/none?connect_timeout=2"
                                         : database.dataSource + ".d/missing/kelvra.db";
}

// openDB still returns a handle, and the error surfaces in the first call that runs a statement.
// initDB runs statements itself and so reports the failure in its own result.
TEST_F(DbTest, UnreachableDatabaseFailsAtTheFirstStatement) {
    auto opened = openDB(unreachableSource(database), database.driver);
    ASSERT_NE(opened, nullptr);
    auto moved = MigrateSettingsToUserScoped(*opened, 1);
    ASSERT_FALSE(moved);
    // The prefix names the step that failed; the engine's own message follows it and differs
    // between engines, so only the start is compared.
    EXPECT_TRUE(moved.error().message.starts_with("check settings schema: "))
        << moved.error().message;

    auto initialised = initDB(unreachableSource(database), database.driver);
    ASSERT_FALSE(initialised);
    EXPECT_FALSE(initialised.error().message.empty());
}

}  // namespace
}  // namespace kelvra::db
