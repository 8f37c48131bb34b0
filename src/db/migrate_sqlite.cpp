#include <array>

#include "db/foreign_keys_off.h"
#include "db/migrate.h"
#include "db/schema.h"

namespace kelvra::db {
namespace {

std::string baseTablesScript() {
    using namespace schema;
    return createTableIfMissing("users", kSqliteUsers) + ";\n" +
           createTableIfMissing("tasks", kSqliteTasksOldest) + ";\n" +
           createTableIfMissing("completions", kSqliteCompletions) + ";\n" +
           createTableIfMissing("settings", kSqliteSettings) + ";\n" +
           createTableIfMissing("api_tokens", kSqliteApiTokens) + ";\n" +
           createTableIfMissing("webhooks", kSqliteWebhooks) + ";\n" +
           createTableIfMissing("digest_sends", kSqliteDigestSends) + ";";
}

// A column added by a later version: its table, its name and the rest of its definition.
struct AddedColumn {
    const char* table;
    const char* name;
    const char* definition;
};

constexpr std::array<AddedColumn, 11> kAddedColumns = {{
    {"tasks", "type", "TEXT NOT NULL DEFAULT ''"},
    {"tasks", "metadata", "TEXT NOT NULL DEFAULT '{}'"},
    {"tasks", "start_date", "TEXT NOT NULL DEFAULT ''"},
    {"tasks", "end_date", "TEXT NOT NULL DEFAULT ''"},
    {"tasks", "user_id", "INTEGER REFERENCES users(id)"},
    {"tasks", "interval", "INTEGER NOT NULL DEFAULT 1"},
    {"tasks", "archived_at", "TEXT"},
    {"completions", "receipt_file", "TEXT    NOT NULL DEFAULT ''"},
    {"completions", "amount", "TEXT    NOT NULL DEFAULT ''"},
    {"completions", "note", "TEXT    NOT NULL DEFAULT ''"},
    {"completions", "skipped", "INTEGER NOT NULL DEFAULT 0"},
}};

constexpr std::array kIndexes = {
    "CREATE INDEX IF NOT EXISTS idx_completions_task_month ON completions(task_id, month)",
    "CREATE INDEX IF NOT EXISTS idx_completions_month ON completions(month)",
    "CREATE INDEX IF NOT EXISTS idx_tasks_user_id ON tasks(user_id)",
    // The month list and the report read a user's tasks in the order they were made (created_at,
    // then id, which the index holds too), so no sort is needed.
    "CREATE INDEX IF NOT EXISTS idx_tasks_user_created ON tasks(user_id, created_at)",
    // The CSV import finds each row's task by these three.
    "CREATE INDEX IF NOT EXISTS idx_tasks_user_title_type ON tasks(user_id, title, type)",
    "CREATE INDEX IF NOT EXISTS idx_api_tokens_user_id ON api_tokens(user_id)",
    "CREATE INDEX IF NOT EXISTS idx_webhooks_user_id ON webhooks(user_id)",
};

Result<bool> hasColumn(Executor& on, std::string_view table, std::string_view column) {
    auto row = on.queryRow("SELECT COUNT(*) FROM pragma_table_info(?) WHERE name=?",
                           {std::string(table), std::string(column)});
    if (!row) {
        return std::unexpected(std::move(row.error()));
    }
    return row->int64(0) > 0;
}

Status addColumns(DB& db) {
    for (const AddedColumn& column : kAddedColumns) {
        auto present = hasColumn(db, column.table, column.name);
        if (!present) {
            return std::unexpected(wrap("migration", std::move(present.error())));
        }
        if (*present) {
            continue;
        }
        const std::string statement = std::string("ALTER TABLE ") + column.table + " ADD COLUMN " +
                                      column.name + " " + column.definition;
        if (auto added = db.exec(statement); !added) {
            return std::unexpected(wrap("migration", std::move(added.error())));
        }
    }
    return {};
}

// Runs one statement of a rebuild, naming the step in its error.
Status step(Executor& on, const std::string& sql, std::string_view what) {
    if (auto done = on.exec(sql); !done) {
        return std::unexpected(wrap(what, std::move(done.error())));
    }
    return {};
}

// The column list of a copy: the old table's column when it has it, else the fallback value.
// Rebuilds of tables whose rows carry these columns must not lose them.
std::string columnOr(Executor& on, std::string_view table, std::string_view column,
                     std::string_view fallback) {
    auto present = hasColumn(on, table, column);
    return present && *present ? std::string(column) : std::string(fallback);
}

// A start_date created NOT NULL by an older migration becomes nullable (with end_date).
Status rebuildTasksIfNeeded(DB& db) {
    std::int64_t notNull = 0;
    if (auto row = db.queryRow(
            R"(SELECT "notnull" FROM pragma_table_info('tasks') WHERE name='start_date')")) {
        notNull = row->int64(0);
    }
    if (notNull != 1) {
        return {};
    }
    ForeignKeysOff foreignKeysOff(db);
    auto tx = db.begin();
    if (!tx) {
        return std::unexpected(wrap("begin tasks rebuild tx", std::move(tx.error())));
    }
    Tx& on = **tx;
    if (auto s = step(on, "ALTER TABLE tasks RENAME TO tasks_old", "rename tasks"); !s) {
        return s;
    }
    if (auto s = step(on, schema::createTable("tasks", schema::kSqliteTasks), "create tasks"); !s) {
        return s;
    }
    const std::string copy =
        "INSERT INTO tasks SELECT id,title,description,type,metadata,created_at,"
        "NULLIF(start_date,''),NULLIF(end_date,''),user_id,COALESCE(interval,1)," +
        columnOr(on, "tasks_old", "archived_at", "NULL") + " FROM tasks_old";
    if (auto s = step(on, copy, "migrate tasks data"); !s) {
        return s;
    }
    if (auto s = step(on, "DROP TABLE tasks_old", "drop tasks_old"); !s) {
        return s;
    }
    if (auto committed = on.commit(); !committed) {
        return std::unexpected(wrap("commit tasks rebuild", std::move(committed.error())));
    }
    return {};
}

// Renaming tasks carries the reference of completions along to tasks_old; point it back.
Status repairCompletionsIfNeeded(DB& db) {
    std::string referenced;
    if (auto row =
            db.queryRow(R"(SELECT "table" FROM pragma_foreign_key_list('completions') LIMIT 1)")) {
        referenced = row->text(0);
    }
    if (referenced != "tasks_old") {
        return {};
    }
    ForeignKeysOff foreignKeysOff(db);
    auto tx = db.begin();
    if (!tx) {
        return std::unexpected(wrap("begin completions repair tx", std::move(tx.error())));
    }
    Tx& on = **tx;
    if (auto s =
            step(on, "ALTER TABLE completions RENAME TO completions_old", "rename completions");
        !s) {
        return s;
    }
    if (auto s = step(on, schema::createTable("completions", schema::kSqliteCompletions),
                      "create completions");
        !s) {
        return s;
    }
    const std::string copy =
        "INSERT INTO completions SELECT task_id, month, completed_at, receipt_file, amount, " +
        columnOr(on, "completions_old", "note", "''") + ", " +
        columnOr(on, "completions_old", "skipped", "0") + " FROM completions_old";
    if (auto s = step(on, copy, "migrate completions data"); !s) {
        return s;
    }
    if (auto s = step(on, "DROP TABLE completions_old", "drop completions_old"); !s) {
        return s;
    }
    if (auto committed = on.commit(); !committed) {
        return std::unexpected(wrap("commit completions repair", std::move(committed.error())));
    }
    return {};
}

// Failures here are ignored: the tables work without the indexes, and the next start retries.
void createIndexesAndAuditLog(DB& db) {
    for (const char* statement : kIndexes) {
        (void)db.exec(statement);
    }
    (void)db.exec(schema::createTableIfMissing("audit_logs", schema::kSqliteAuditLogs));
    (void)db.exec("CREATE INDEX IF NOT EXISTS idx_audit_logs_created_at ON audit_logs(created_at)");
}

}  // namespace

Status migrate(DB& db) {
    if (auto created = db.execScript(baseTablesScript()); !created) {
        return created;
    }
    if (auto added = addColumns(db); !added) {
        return added;
    }
    if (auto rebuilt = rebuildTasksIfNeeded(db); !rebuilt) {
        return rebuilt;
    }
    if (auto repaired = repairCompletionsIfNeeded(db); !repaired) {
        return repaired;
    }
    createIndexesAndAuditLog(db);
    return {};
}

}  // namespace kelvra::db
