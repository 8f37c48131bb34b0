#pragma once
// Per-user display settings, stored as key/value texts in the settings table. A stored empty
// value counts as not set. Store operations return database errors unchanged; thread-safe.
#include <cstdint>
#include <map>
#include <string>

#include "db/db.h"

namespace kelvra::db {

// Key to value; std::map so that the JSON object comes out sorted by key.
using SettingsMap = std::map<std::string, std::string>;

// The seven keys with their defaults; built once, read-only afterwards.
const SettingsMap& defaultSettings();

// The defaults overlaid with every non-empty stored value of the user (keys without a default
// included).
Result<SettingsMap> GetSettings(DB& db, std::int64_t userId);

// Upserts every entry in one transaction: all are written or none.
Status SaveSettings(DB& db, std::int64_t userId, const SettingsMap& values);

}  // namespace kelvra::db
