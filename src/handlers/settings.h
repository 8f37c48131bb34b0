#pragma once
// A signed-in user's display settings: read and update. Safe to call concurrently.
#include "db/db.h"
#include "http/types.h"

namespace kelvra::handlers {

struct SettingsHandler {
    db::DB& db;

    void GetSettings(http::Request& req, http::Response& res);
    void UpdateSettings(http::Request& req, http::Response& res);
};

}  // namespace kelvra::handlers
