/*
 * Rebuilds the settings table with a user_id column by copying its rows into a new table inside
 * one transaction. Counting the user_id columns first decides whether there is work to do, so a
 * second call changes nothing.
 */
#include <optional>

#include "db/foreign_keys_off.h"
#include "db/migrate.h"
#include "db/schema.h"

namespace kelvra::db {

Status MigrateSettingsToUserScoped(DB& db, std::int64_t userId) {
    const char* countUserId =
        db.isPostgres() ? "SELECT COUNT(*) FROM information_schema.columns "
                          "WHERE table_name='settings' AND column_name='user_id'"
                        : "SELECT COUNT(*) FROM pragma_table_info('settings') WHERE name='user_id'";
    auto counted = db.queryRow(countUserId);
    if (!counted) {
        return std::unexpected(wrap("check settings schema", std::move(counted.error())));
    }
    if (counted->int64(0) > 0) {
        return {};
    }

    // With SQLite, renaming and dropping the old table must not trip over references to it.
    std::optional<ForeignKeysOff> foreignKeysOff;
    if (!db.isPostgres()) {
        foreignKeysOff.emplace(db);
    }
    auto tx = db.begin();
    if (!tx) {
        return std::unexpected(std::move(tx.error()));
    }
    Tx& on = **tx;
    const auto shape = db.isPostgres() ? schema::kPostgresSettings : schema::kSqliteSettings;
    // The rename must come first to free the table name. The copy names no target columns, so it
    // relies on the new shape starting with user_id, key, value in that order.
    const std::pair<std::string, Params> statements[] = {
        {"ALTER TABLE settings RENAME TO settings_old", {}},
        {schema::createTable("settings", shape), {}},
        {db.q("INSERT INTO settings SELECT ?, key, value FROM settings_old"), {userId}},
        {"DROP TABLE settings_old", {}},
    };
    for (const auto& [sql, params] : statements) {
        if (auto done = on.exec(sql, params); !done) {
            return std::unexpected(std::move(done.error()));
        }
    }
    return on.commit();
}

}  // namespace kelvra::db
