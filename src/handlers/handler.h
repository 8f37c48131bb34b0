#pragma once
// The endpoints of a signed-in user's own data: tasks, completions, receipts, report, CSV,
// settings, and the administrator's audit log. One instance per process; safe to call
// concurrently.
#include <string>

#include "db/db.h"
#include "http/types.h"

namespace kelvra::handlers {

struct Handler {
    db::DB& db;
    std::string receiptsDir;

    void ListAuditLogs(http::Request& req, http::Response& res);
};

}  // namespace kelvra::handlers
