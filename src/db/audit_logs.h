#pragma once
// The audit journal: append-only records of users' changes.
#include <cstdint>
#include <string>
#include <vector>

#include "db/db.h"
#include "util/background_work.h"

namespace kelvra::db {

struct AuditLog {
    std::int64_t ID = 0;
    std::int64_t UserID = 0;
    std::string Username;  // resolved when reading; "deleted" once the user is gone
    std::string Action;
    std::string EntityType;
    std::int64_t EntityID = 0;
    std::string EntityLabel;
    std::string CreatedAt;
};

struct AuditPage {
    std::vector<AuditLog> logs;
    std::int64_t total = 0;
};

// One record to write, as the change it describes is made.
struct AuditEntry {
    std::int64_t userId = 0;
    std::string action;
    std::string entityType;
    std::int64_t entityId = 0;
    std::string entityLabel;
};

// Inserts the record on `on`; inside the transaction of its change, the two commit or roll back
// together. Returns the database error unchanged.
Status insertAuditLog(const DB& db, Executor& on, const AuditEntry& entry);

// Inserts one record; logs and drops its own failure.
void InsertAuditLog(DB& db, std::int64_t userId, const std::string& action,
                    const std::string& entityType, std::int64_t entityId,
                    const std::string& entityLabel);

// Starts InsertAuditLog as work on `background`; `db` must outlive it.
void recordAudit(BackgroundWork& background, DB& db, std::int64_t userId, std::string action,
                 std::string entityType, std::int64_t entityId, std::string entityLabel);

Result<AuditPage> GetAuditLogs(DB& db, std::int64_t limit, std::int64_t offset);

}  // namespace kelvra::db
