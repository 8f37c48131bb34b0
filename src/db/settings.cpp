/*
 * Reads a user's settings by laying the stored rows over a built-in map of defaults, and saves a
 * map as one upsert per entry in a single transaction. Saving deletes nothing, so a key missing
 * from the map keeps its stored value. A key saved as empty text reads as its default again.
 */
#include "db/settings.h"

#include "db/store_util.h"

namespace kelvra::db {

namespace {

// excluded is the row that could not be inserted, so an existing key takes the new value.
constexpr std::string_view kUpsertSetting =
    "INSERT INTO settings (user_id, key, value) VALUES (?, ?, ?)\n"
    "ON CONFLICT(user_id, key) DO UPDATE SET value = excluded.value";

}  // namespace

const SettingsMap& defaultSettings() {
    static const SettingsMap defaults = {
        {"currency", "\xE2\x82\xAC"}, {"date_format", "long"},     {"color_mode", "system"},
        {"task_sort", "type"},        {"completed_last", "false"}, {"fiscal_year_start", "1"},
        {"number_format", "en"},
    };
    return defaults;
}

Result<SettingsMap> GetSettings(DB& db, std::int64_t userId) {
    auto rows = db.query(db.q("SELECT key, value FROM settings WHERE user_id = ?"), {userId});
    if (!rows)
        return std::unexpected(rows.error());
    // A copy, since the shared defaults must stay unchanged.
    SettingsMap settings = defaultSettings();
    for (const Row& row : *rows) {
        if (!row.text(1).empty())
            settings[row.text(0)] = row.text(1);
    }
    return settings;
}

Status SaveSettings(DB& db, std::int64_t userId, const SettingsMap& values) {
    auto tx = db.begin();
    if (!tx)
        return std::unexpected(tx.error());
    // Translated once, as the text is the same for every entry.
    const std::string upsert = db.q(kUpsertSetting);
    for (const auto& [key, value] : values) {
        auto saved = (*tx)->exec(upsert, {userId, key, value});
        if (!saved)
            return std::unexpected(saved.error());  // the Tx rolls back as it goes
    }
    return (*tx)->commit();
}

}  // namespace kelvra::db
