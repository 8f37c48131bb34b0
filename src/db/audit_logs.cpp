/*
 * Writes audit records and reads them back in pages, newest first. All writes go through one
 * insert, which can run inside a caller's transaction and return its error, run on the database
 * directly and log its error, or run later as background work. The caller's choice decides whether
 * a failed record can still stop the change it describes.
 */
#include "db/audit_logs.h"

#include "util/log.h"

namespace kelvra::db {

// `db` only prepares the statement text; the insert runs on `on`, which may be a transaction or
// the database itself.
Status insertAuditLog(const DB& db, Executor& on, const AuditEntry& entry) {
    auto res =
        on.exec(db.q("INSERT INTO audit_logs (user_id, action, entity_type, entity_id, "
                     "entity_label) VALUES (?, ?, ?, ?, ?)"),
                {entry.userId, entry.action, entry.entityType, entry.entityId, entry.entityLabel});
    if (!res)
        return std::unexpected(std::move(res.error()));
    return {};
}

void InsertAuditLog(DB& db, std::int64_t userId, const std::string& action,
                    const std::string& entityType, std::int64_t entityId,
                    const std::string& entityLabel) {
    auto res = insertAuditLog(db, db, {userId, action, entityType, entityId, entityLabel});
    if (!res)
        log::line("InsertAuditLog: " + res.error().message);
}

void recordAudit(BackgroundWork& background, DB& db, std::int64_t userId, std::string action,
                 std::string entityType, std::int64_t entityId, std::string entityLabel) {
    // The strings are moved into the work because it may run after the caller's own have gone;
    // only `db` is held by reference.
    background.spawn([&db, userId, action = std::move(action), entityType = std::move(entityType),
                      entityId, entityLabel = std::move(entityLabel)] {
        InsertAuditLog(db, userId, action, entityType, entityId, entityLabel);
    });
}

Result<AuditPage> GetAuditLogs(DB& db, std::int64_t limit, std::int64_t offset) {
    // Counts the whole journal, not the page: with 120 records, limit 50 and offset 100, the page
    // holds 20 and the total is 120.
    auto total = db.queryRow("SELECT COUNT(*) FROM audit_logs");
    if (!total)
        return std::unexpected(total.error());
    // The LEFT JOIN keeps records whose user no longer exists; an inner join would drop them from
    // the page while the total still counted them.
    auto rows =
        db.query(db.q("SELECT al.id, al.user_id, COALESCE(u.username, 'deleted'), al.action, "
                      "al.entity_type, al.entity_id, al.entity_label, al.created_at\n"
                      "FROM audit_logs al\n"
                      "LEFT JOIN users u ON u.id = al.user_id\n"
                      "ORDER BY al.created_at DESC\n"
                      "LIMIT ? OFFSET ?"),
                 {limit, offset});
    if (!rows)
        return std::unexpected(rows.error());
    AuditPage page{{}, total->int64(0)};
    page.logs.reserve(rows->size());
    for (const Row& r : *rows) {
        page.logs.push_back(AuditLog{r.int64(0), r.int64(1), r.text(2), r.text(3), r.text(4),
                                     r.int64(5), r.text(6), r.text(7)});
    }
    return page;
}

}  // namespace kelvra::db
