/*
 * Holds the column lists of the tables, once for SQLite and once for PostgreSQL, and joins them
 * with a table name into a CREATE TABLE statement; nothing is executed here. A shape does not
 * contain its table's name, so the same shape can be created under another one. Timestamps are
 * text in both engines, with defaults in the same UTC form, such as "2024-03-05T07:08:09Z", so
 * they sort by time. In PostgreSQL a referenced table must exist first: users before tasks, tasks
 * before completions, webhooks before digest sends.
 */
#pragma once
// Table definitions shared by the migrations. A table's shape is written once per engine; the
// creating statement is formed from it where it is needed.
#include <string>
#include <string_view>

namespace kelvra::db::schema {

// The statement fails if the table exists. The name is pasted in unquoted, so it has to be a plain
// identifier.
inline std::string createTable(std::string_view name, std::string_view shape) {
    return "CREATE TABLE " + std::string(name) + " " + std::string(shape);
}

// An existing table is left exactly as it is, even if its columns differ from the shape. A column
// added to a shape therefore reaches older databases only through an ALTER TABLE.
inline std::string createTableIfMissing(std::string_view name, std::string_view shape) {
    return "CREATE TABLE IF NOT EXISTS " + std::string(name) + " " + std::string(shape);
}

// ---- SQLite ----

#define KELVRA_SQLITE_NOW "(strftime('%Y-%m-%dT%H:%M:%SZ', 'now'))"

// AUTOINCREMENT keeps SQLite from giving a deleted user's id to a new one. The macro brings its
// own parentheses, which SQLite requires around a default that is an expression.
inline constexpr std::string_view kSqliteUsers = R"((
    id            INTEGER PRIMARY KEY AUTOINCREMENT,
    username      TEXT    NOT NULL UNIQUE,
    password_hash TEXT    NOT NULL,
    is_admin      INTEGER NOT NULL DEFAULT 0,
    created_at    TEXT    NOT NULL DEFAULT )" KELVRA_SQLITE_NOW R"(
))";

// The first shape of tasks; later columns are added by ALTER TABLE.
inline constexpr std::string_view kSqliteTasksOldest = R"((
    id          INTEGER PRIMARY KEY AUTOINCREMENT,
    title       TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    type        TEXT NOT NULL DEFAULT '',
    metadata    TEXT NOT NULL DEFAULT '{}',
    created_at  TEXT NOT NULL DEFAULT )" KELVRA_SQLITE_NOW R"(
))";

inline constexpr std::string_view kSqliteTasks = R"((
    id          INTEGER PRIMARY KEY AUTOINCREMENT,
    title       TEXT NOT NULL,
    description TEXT NOT NULL DEFAULT '',
    type        TEXT NOT NULL DEFAULT '',
    metadata    TEXT NOT NULL DEFAULT '{}',
    created_at  TEXT NOT NULL DEFAULT )" KELVRA_SQLITE_NOW R"(,
    start_date  TEXT,
    end_date    TEXT,
    user_id     INTEGER REFERENCES users(id),
    interval    INTEGER NOT NULL DEFAULT 1,
    archived_at TEXT
))";

// The primary key allows one completion per task and month; a second insert for the pair is a
// conflict. Deleting a task removes its completions.
inline constexpr std::string_view kSqliteCompletions = R"((
    task_id      INTEGER NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
    month        TEXT    NOT NULL,
    completed_at TEXT    NOT NULL DEFAULT )" KELVRA_SQLITE_NOW R"(,
    receipt_file TEXT    NOT NULL DEFAULT '',
    amount       TEXT    NOT NULL DEFAULT '',
    note         TEXT    NOT NULL DEFAULT '',
    skipped      INTEGER NOT NULL DEFAULT 0,
    PRIMARY KEY (task_id, month)
))";

// The key pair is the conflict target of the upsert in SaveSettings, which fails without a
// matching unique constraint.
inline constexpr std::string_view kSqliteSettings = R"((
    user_id INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    key     TEXT    NOT NULL,
    value   TEXT    NOT NULL DEFAULT '',
    PRIMARY KEY (user_id, key)
))";

// UNIQUE on token_hash also gives an index for finding a token by its hash. last_used_at is null
// unless a value is written.
inline constexpr std::string_view kSqliteApiTokens = R"((
    id           INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id      INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    name         TEXT    NOT NULL DEFAULT '',
    token_hash   TEXT    NOT NULL UNIQUE,
    created_at   TEXT    NOT NULL DEFAULT )" KELVRA_SQLITE_NOW R"(,
    last_used_at TEXT
))";

// There is no unique constraint beyond the id, so a user can register the same url more than once.
inline constexpr std::string_view kSqliteWebhooks = R"((
    id         INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id    INTEGER NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    url        TEXT    NOT NULL,
    events     TEXT    NOT NULL DEFAULT '',
    secret     TEXT    NOT NULL DEFAULT '',
    created_at TEXT    NOT NULL DEFAULT )" KELVRA_SQLITE_NOW R"(
))";

// user_id deliberately carries no REFERENCES clause: deleting a user neither removes the entries
// nor is blocked by them. The label is stored in the row, so it stays readable without the entity.
inline constexpr std::string_view kSqliteAuditLogs = R"((
    id           INTEGER PRIMARY KEY AUTOINCREMENT,
    user_id      INTEGER NOT NULL,
    action       TEXT    NOT NULL,
    entity_type  TEXT    NOT NULL DEFAULT '',
    entity_id    INTEGER NOT NULL DEFAULT 0,
    entity_label TEXT    NOT NULL DEFAULT '',
    created_at   TEXT    NOT NULL DEFAULT )" KELVRA_SQLITE_NOW R"(
))";

// One row per digest subscription and month already sent, so that several processes on one
// database (or a restart within the firing minute) send each digest once.
inline constexpr std::string_view kSqliteDigestSends = R"((
    webhook_id INTEGER NOT NULL REFERENCES webhooks(id) ON DELETE CASCADE,
    month      TEXT    NOT NULL,
    PRIMARY KEY (webhook_id, month)
))";

#undef KELVRA_SQLITE_NOW

// ---- PostgreSQL ----

#define KELVRA_PG_NOW "to_char(NOW() AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"')"

// is_admin is an INTEGER as in SQLite, so it reads as 0 or 1 on both engines; libpq would return a
// BOOLEAN as "t" or "f". In the timestamp format the inner quotes make T and Z literal characters.
inline constexpr std::string_view kPostgresUsers = R"((
    id            BIGSERIAL PRIMARY KEY,
    username      TEXT    NOT NULL UNIQUE,
    password_hash TEXT    NOT NULL,
    is_admin      INTEGER NOT NULL DEFAULT 0,
    created_at    TEXT    NOT NULL DEFAULT )" KELVRA_PG_NOW R"(
))";

// Without archived_at, which a later statement adds so that older databases get it too.
inline constexpr std::string_view kPostgresTasks = R"((
    id          BIGSERIAL PRIMARY KEY,
    title       TEXT    NOT NULL,
    description TEXT    NOT NULL DEFAULT '',
    type        TEXT    NOT NULL DEFAULT '',
    metadata    TEXT    NOT NULL DEFAULT '{}',
    created_at  TEXT    NOT NULL DEFAULT )" KELVRA_PG_NOW R"(,
    start_date  TEXT,
    end_date    TEXT,
    user_id     BIGINT  REFERENCES users(id),
    interval    INTEGER NOT NULL DEFAULT 1
))";

// Without skipped, which a later statement adds so that older databases get it too.
inline constexpr std::string_view kPostgresCompletions = R"((
    task_id      BIGINT NOT NULL REFERENCES tasks(id) ON DELETE CASCADE,
    month        TEXT   NOT NULL,
    completed_at TEXT   NOT NULL DEFAULT )" KELVRA_PG_NOW R"(,
    receipt_file TEXT   NOT NULL DEFAULT '',
    amount       TEXT   NOT NULL DEFAULT '',
    note         TEXT   NOT NULL DEFAULT '',
    PRIMARY KEY (task_id, month)
))";

// BIGINT matches the type behind BIGSERIAL, so every users id fits the reference.
inline constexpr std::string_view kPostgresSettings = R"((
    user_id BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    key     TEXT   NOT NULL,
    value   TEXT   NOT NULL DEFAULT '',
    PRIMARY KEY (user_id, key)
))";

// Ids come from a sequence, which a rollback does not turn back, so gaps between them are normal.
inline constexpr std::string_view kPostgresApiTokens = R"((
    id           BIGSERIAL PRIMARY KEY,
    user_id      BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    name         TEXT   NOT NULL DEFAULT '',
    token_hash   TEXT   NOT NULL UNIQUE,
    created_at   TEXT   NOT NULL DEFAULT )" KELVRA_PG_NOW R"(,
    last_used_at TEXT
))";

// Deleting a webhook also deletes its digest send rows, through the cascade declared there.
inline constexpr std::string_view kPostgresWebhooks = R"((
    id         BIGSERIAL PRIMARY KEY,
    user_id    BIGINT NOT NULL REFERENCES users(id) ON DELETE CASCADE,
    url        TEXT   NOT NULL,
    events     TEXT   NOT NULL DEFAULT '',
    secret     TEXT   NOT NULL DEFAULT '',
    created_at TEXT   NOT NULL DEFAULT )" KELVRA_PG_NOW R"(
))";

// As in the SQLite shape, neither user_id nor entity_id is a foreign key, so entries outlast what
// they describe.
inline constexpr std::string_view kPostgresAuditLogs = R"((
    id           BIGSERIAL PRIMARY KEY,
    user_id      BIGINT NOT NULL,
    action       TEXT   NOT NULL,
    entity_type  TEXT   NOT NULL DEFAULT '',
    entity_id    BIGINT NOT NULL DEFAULT 0,
    entity_label TEXT   NOT NULL DEFAULT '',
    created_at   TEXT   NOT NULL DEFAULT )" KELVRA_PG_NOW R"(
))";

// The primary key decides between processes: of two that insert the same webhook and month, one
// succeeds and the other gets a unique violation.
inline constexpr std::string_view kPostgresDigestSends = R"((
    webhook_id BIGINT NOT NULL REFERENCES webhooks(id) ON DELETE CASCADE,
    month      TEXT   NOT NULL,
    PRIMARY KEY (webhook_id, month)
))";

#undef KELVRA_PG_NOW

}  // namespace kelvra::db::schema
