#pragma once
// The audit log, for administrators: one page of records, newest first. Safe to call
// concurrently.
#include "db/db.h"
#include "http/types.h"

namespace kelvra::handlers {

struct AuditHandler {
    db::DB& db;

    void ListAuditLogs(http::Request& req, http::Response& res);
};

}  // namespace kelvra::handlers
