// Databases left by older versions of the SQLite schema, brought to the current one.
#include <filesystem>

#include "db/migrate.h"
#include "db_test_helpers.h"

namespace kelvra::db {
namespace {

// Builds SQLite files in earlier table shapes from raw SQL, runs migrate on them and compares
// every stored value afterwards. A test joins script fragments (users, one shape of tasks, its
// rows, completions) and hands them to withTables, which returns the still unmigrated handle. The
// dump queries flatten each row into one line of text, which is held against the expected lists.
// The remaining tests make a migration fail and check the error, and in one case also the
// untouched tables and a second run on the same handle.
constexpr const char* kUsers =
    "CREATE TABLE users (id INTEGER PRIMARY KEY AUTOINCREMENT, username TEXT NOT NULL UNIQUE, "
    "password_hash TEXT NOT NULL, is_admin INTEGER NOT NULL DEFAULT 0, created_at TEXT NOT NULL "
    "DEFAULT '');\n"
    "INSERT INTO users (id, username, password_hash) VALUES (1, 'ann', 'h');\n";

// tasks as the column additions left it: start_date and end_date NOT NULL DEFAULT ''.
constexpr const char* kTasksNotNullDates =
    "CREATE TABLE tasks (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, "
    "description TEXT NOT NULL DEFAULT '', type TEXT NOT NULL DEFAULT '', metadata TEXT NOT NULL "
    "DEFAULT '{}', created_at TEXT NOT NULL DEFAULT '', start_date TEXT NOT NULL DEFAULT '', "
    "end_date TEXT NOT NULL DEFAULT '', user_id INTEGER REFERENCES users(id), interval INTEGER "
    "NOT NULL DEFAULT 1, archived_at TEXT);\n";

// Has the same columns in the same order as the NOT NULL shape and differs only in the two
// nullable dates, so the same row script fits both.
constexpr const char* kTasksCurrent =
    "CREATE TABLE tasks (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, "
    "description TEXT NOT NULL DEFAULT '', type TEXT NOT NULL DEFAULT '', metadata TEXT NOT NULL "
    "DEFAULT '{}', created_at TEXT NOT NULL DEFAULT '', start_date TEXT, end_date TEXT, user_id "
    "INTEGER REFERENCES users(id), interval INTEGER NOT NULL DEFAULT 1, archived_at TEXT);\n";

// The inserts name no columns and rely on the order of all eleven. Row 3 has empty dates, an owner
// and an archive time; row 7 has dates but neither owner nor archive time, so each of these
// columns is seen both filled and unfilled. The ids 3 and 7 would expose a copy that numbers rows
// anew.
constexpr const char* kTaskRows =
    "INSERT INTO tasks VALUES (3, 'rent', 'flat', 'bill', '{\"amount\":\"700\"}', "
    "'2024-01-02T03:04:05Z', '', '', 1, 1, '2025-02-01T00:00:00Z');\n"
    "INSERT INTO tasks VALUES (7, 'tax', '', '', '{}', '2024-02-02T03:04:05Z', '2024-05', "
    "'2025-01', NULL, 3, NULL);\n";

// The parameter is the table the foreign key names. Passing tasks_old gives a reference to a table
// that does not exist, which SQLite accepts at creation and rejects only when rows are written
// with enforcement on.
std::string completionsReferring(const char* table) {
    return std::string("CREATE TABLE completions (task_id INTEGER NOT NULL REFERENCES ") + table +
           "(id) ON DELETE CASCADE, month TEXT NOT NULL, completed_at TEXT NOT NULL DEFAULT '', "
           "receipt_file TEXT NOT NULL DEFAULT '', amount TEXT NOT NULL DEFAULT '', note TEXT NOT "
           "NULL DEFAULT '', skipped INTEGER NOT NULL DEFAULT 0, PRIMARY KEY (task_id, month));\n"
           "INSERT INTO completions VALUES (3, '2025-01', '2025-01-03T00:00:00Z', 'r.pdf', "
           "'12.50', "
           "'paid late', 0);\n"
           "INSERT INTO completions VALUES (7, '2024-08', '2024-08-09T00:00:00Z', '', '', '', "
           "1);\n";
}

// In SQL, joining NULL to text gives NULL for the whole line, so the nullable columns pass through
// COALESCE. The marker also keeps NULL apart from an empty text, which is the very difference the
// rebuild makes.
constexpr const char* kTaskDump =
    "SELECT id || '|' || title || '|' || description || '|' || type || '|' || metadata || '|' || "
    "created_at || '|' || COALESCE(start_date, '<null>') || '|' || COALESCE(end_date, '<null>') || "
    "'|' || COALESCE(user_id, '<null>') || '|' || interval || '|' || "
    "COALESCE(archived_at, '<null>') FROM tasks ORDER BY id";

// Ordering by task_id alone is enough because each task here has one completion.
constexpr const char* kCompletionDump =
    "SELECT task_id || '|' || month || '|' || completed_at || '|' || receipt_file || '|' || "
    "amount || '|' || note || '|' || skipped FROM completions ORDER BY task_id";

// The empty dates of row 3 have become NULL, while the months of row 7 and all other values are as
// inserted.
const std::vector<std::string> kTasksAfter = {
    "3|rent|flat|bill|{\"amount\":\"700\"}|2024-01-02T03:04:05Z|<null>|<null>|1|1|"
    "2025-02-01T00:00:00Z",
    "7|tax|||{}|2024-02-02T03:04:05Z|2024-05|2025-01|<null>|3|<null>",
};

const std::vector<std::string> kCompletionsAfter = {
    "3|2025-01|2025-01-03T00:00:00Z|r.pdf|12.50|paid late|0",
    "7|2024-08|2024-08-09T00:00:00Z||||1",
};

class SqliteHistoryTest : public DbTest {
  protected:
    void SetUp() override {
        if (database.driver != "sqlite") {
            GTEST_SKIP() << "older shapes of the SQLite schema";
        }
    }

    // A raw handle on the file with the given tables, not yet migrated.
    std::unique_ptr<DB> withTables(const std::string& script) {
        auto db = openDB(database.dataSource, database.driver);
        // Enforcement is off while the script runs, since rows referring to a missing tasks_old
        // could not be inserted otherwise. It is switched on again so that migrate starts with it
        // active and the tests can see whether it stays so.
        auto created =
            db->execScript("PRAGMA foreign_keys = OFF;\n" + script + "PRAGMA foreign_keys = ON;");
        EXPECT_TRUE(created) << created.error().message;
        return db;
    }
};

TEST_F(SqliteHistoryTest, OlderShapesKeepEveryValue) {
    struct Case {
        const char* name;
        std::string script;
        std::vector<std::string> tasksAfter;
    };
    const Case cases[] = {
        {"tasks with NOT NULL dates",
         kTasksNotNullDates + std::string(kTaskRows) + completionsReferring("tasks"), kTasksAfter},
        // tasks is not rebuilt here, so its empty months stay as they were.
        {"completions referring to tasks_old",
         kTasksCurrent + std::string(kTaskRows) + completionsReferring("tasks_old"),
         {"3|rent|flat|bill|{\"amount\":\"700\"}|2024-01-02T03:04:05Z|||1|1|2025-02-01T00:00:00Z",
          kTasksAfter[1]}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto db = withTables(kUsers + c.script);
        auto migrated = migrate(*db);
        ASSERT_TRUE(migrated) << migrated.error().message;

        // Two zeros mean that both dates accept NULL. The column name is quoted because NOTNULL is
        // an SQLite keyword, as is TABLE in the next query.
        EXPECT_EQ(firstColumn(*db, R"(SELECT "notnull" FROM pragma_table_info('tasks') )"
                                   "WHERE name IN ('start_date', 'end_date')"),
                  (std::vector<std::string>{"0", "0"}));
        // Renaming a table can make SQLite rewrite the references of other tables along with it,
        // so the key must be seen to end at tasks and not at a temporary name.
        EXPECT_EQ(firstColumn(*db, R"(SELECT "table" FROM pragma_foreign_key_list('completions'))"),
                  std::vector<std::string>{"tasks"});
        EXPECT_EQ(firstColumn(*db, kTaskDump), c.tasksAfter);
        EXPECT_EQ(firstColumn(*db, kCompletionDump), kCompletionsAfter);
        // This setting belongs to the connection, not the file, so it has to be read through the
        // handle that ran the migration.
        EXPECT_EQ(firstColumn(*db, "PRAGMA foreign_keys"), std::vector<std::string>{"1"});
        EXPECT_EQ(firstColumn(*db, "SELECT name FROM sqlite_master WHERE name LIKE '%_old'"),
                  std::vector<std::string>{});

        // The handle is closed before its file is removed, and the next case then starts from an
        // empty path.
        db.reset();
        std::filesystem::remove(database.dataSource);
    }
}

// Neither the dates, owner, interval and archive time nor the receipt, amount, note and skipped
// columns exist here. The dump queries name them all and would fail if one were still absent; the
// expected lines show the values given to old rows, such as interval 1 and skipped 0.
TEST_F(SqliteHistoryTest, ColumnsMissingFromTheOldestTablesAreAdded) {
    auto db = withTables(
        "CREATE TABLE tasks (id INTEGER PRIMARY KEY AUTOINCREMENT, title TEXT NOT NULL, "
        "description TEXT NOT NULL DEFAULT '', type TEXT NOT NULL DEFAULT '', metadata TEXT NOT "
        "NULL DEFAULT '{}', created_at TEXT NOT NULL DEFAULT '');\n"
        "INSERT INTO tasks (id, title, created_at) VALUES (5, 'water', '2024-03-01T00:00:00Z');\n"
        "CREATE TABLE completions (task_id INTEGER NOT NULL REFERENCES tasks(id) ON DELETE "
        "CASCADE, month TEXT NOT NULL, completed_at TEXT NOT NULL DEFAULT '', PRIMARY KEY "
        "(task_id, month));\n"
        "INSERT INTO completions VALUES (5, '2024-04', '2024-04-02T00:00:00Z');\n");
    auto migrated = migrate(*db);
    ASSERT_TRUE(migrated) << migrated.error().message;
    EXPECT_EQ(firstColumn(*db, kTaskDump),
              std::vector<std::string>{
                  "5|water|||{}|2024-03-01T00:00:00Z|<null>|<null>|<null>|1|<null>"});
    EXPECT_EQ(firstColumn(*db, kCompletionDump),
              std::vector<std::string>{"5|2024-04|2024-04-02T00:00:00Z||||0"});
}

TEST_F(SqliteHistoryTest, AlterFailingForAnotherReasonStopsTheMigration) {
    // A view takes no added columns, so ALTER TABLE fails for a reason other than a column that is
    // already there.
    auto db = withTables("CREATE VIEW tasks AS SELECT 1 AS id;\n");
    auto migrated = migrate(*db);
    ASSERT_FALSE(migrated);
    EXPECT_TRUE(migrated.error().message.starts_with("migration: ")) << migrated.error().message;
}

TEST_F(SqliteHistoryTest, FailedRebuildIsRolledBack) {
    // The NOT NULL dates call for a rebuild, and the existing tasks_old blocks the rename it
    // begins with.
    auto db = withTables(kUsers + std::string(kTasksNotNullDates) + kTaskRows +
                         "CREATE TABLE tasks_old (id INTEGER);\n");
    auto migrated = migrate(*db);
    ASSERT_FALSE(migrated);
    EXPECT_TRUE(migrated.error().message.starts_with("rename tasks: ")) << migrated.error().message;

    // A 1 shows that the old shape is still in place; the checks after it cover the two rows and
    // foreign key enforcement, which must be back on after a failure too.
    EXPECT_EQ(firstColumn(*db, R"(SELECT "notnull" FROM pragma_table_info('tasks') )"
                               "WHERE name = 'start_date'"),
              std::vector<std::string>{"1"});
    EXPECT_EQ(firstColumn(*db, "SELECT COUNT(*) FROM tasks"), std::vector<std::string>{"2"});
    EXPECT_EQ(firstColumn(*db, "PRAGMA foreign_keys"), std::vector<std::string>{"1"});

    // Once the obstacle is gone the next start completes the rebuild.
    mustExec(*db, "DROP TABLE tasks_old");
    // Runs on the same handle, so a transaction left open by the failed attempt would show here.
    auto retried = migrate(*db);
    ASSERT_TRUE(retried) << retried.error().message;
    EXPECT_EQ(firstColumn(*db, kTaskDump), kTasksAfter);
}

}  // namespace
}  // namespace kelvra::db
