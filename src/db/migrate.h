#pragma once
// Schema migrations. Each brings a database of any earlier shape to the current schema and leaves
// a current one unchanged; run at start, before other statements, on one thread.
#include <cstdint>

#include "db/db.h"

namespace kelvra::db {

// SQLite. Errors: the engine's error for the base tables, else "migration: ..." or the failed
// rebuild step ("rename tasks: ...", ...). A failed rebuild is rolled back.
Status migrate(DB& db);

// PostgreSQL. The first failing statement's error, unchanged.
Status migratePostgres(DB& db);

// Turns a settings table without user_id into the per-user table, giving every old row to the
// user; does nothing when the table is already per-user. Errors: "check settings schema: ..." or
// the failed statement's error unchanged, after a rollback.
Status MigrateSettingsToUserScoped(DB& db, std::int64_t userId);

}  // namespace kelvra::db
