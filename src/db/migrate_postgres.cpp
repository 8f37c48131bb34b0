#include "db/migrate.h"
#include "db/schema.h"

namespace kelvra::db {
namespace {

// Creates the current shape and adds to older databases the columns their tables may lack.
std::vector<std::string> postgresStatements() {
    using namespace schema;
    return {
        createTableIfMissing("users", kPostgresUsers),
        createTableIfMissing("tasks", kPostgresTasks),
        createTableIfMissing("completions", kPostgresCompletions),
        "ALTER TABLE completions ADD COLUMN IF NOT EXISTS note    TEXT    NOT NULL DEFAULT ''",
        "ALTER TABLE completions ADD COLUMN IF NOT EXISTS skipped INTEGER NOT NULL DEFAULT 0",
        createTableIfMissing("audit_logs", kPostgresAuditLogs),
        "CREATE INDEX IF NOT EXISTS idx_audit_logs_created_at ON audit_logs(created_at)",
        createTableIfMissing("settings", kPostgresSettings),
        createTableIfMissing("api_tokens", kPostgresApiTokens),
        createTableIfMissing("webhooks", kPostgresWebhooks),
        createTableIfMissing("digest_sends", kPostgresDigestSends),
        "ALTER TABLE tasks ADD COLUMN IF NOT EXISTS user_id     BIGINT   REFERENCES users(id)",
        "ALTER TABLE tasks ADD COLUMN IF NOT EXISTS interval    INTEGER  NOT NULL DEFAULT 1",
        "ALTER TABLE tasks ADD COLUMN IF NOT EXISTS archived_at TEXT",
        "CREATE INDEX IF NOT EXISTS idx_completions_task_month ON completions(task_id, month)",
        "CREATE INDEX IF NOT EXISTS idx_tasks_user_id ON tasks(user_id)",
        // The month list and the report read a user's tasks in the order they were made.
        "CREATE INDEX IF NOT EXISTS idx_tasks_user_created ON tasks(user_id, created_at, id)",
        // The CSV import finds each row's task by these three.
        "CREATE INDEX IF NOT EXISTS idx_tasks_user_title_type ON tasks(user_id, title, type)",
        "CREATE INDEX IF NOT EXISTS idx_api_tokens_user_id ON api_tokens(user_id)",
        "CREATE INDEX IF NOT EXISTS idx_webhooks_user_id ON webhooks(user_id)",
    };
}

}  // namespace

Status migratePostgres(DB& db) {
    for (const std::string& statement : postgresStatements()) {
        if (auto done = db.exec(statement); !done) {
            return std::unexpected(std::move(done.error()));
        }
    }
    return {};
}

}  // namespace kelvra::db
