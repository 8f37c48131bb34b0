/*
 * Answers one page of the audit log. The query's limit and offset are turned into usable numbers
 * before the database is asked, so a bad parameter never reaches it.
 */
#include "handlers/audit.h"

#include "db/audit_logs.h"
#include "handlers/json_shapes.h"
#include "http/json_response.h"
#include "util/parse_int.h"

namespace kelvra::handlers {

namespace {

constexpr std::int64_t kDefaultLimit = 50;
constexpr std::int64_t kMaxLimit = 200;

// Out-of-range or malformed paging parameters fall back to their defaults; they are never an
// error.
std::int64_t pageLimit(const std::string& text) {
    auto value = parseDecimal<std::int64_t>(text);
    // Too large a limit is not cut down to the maximum: 200 gives 200, but 201 gives 50.
    return value && *value >= 1 && *value <= kMaxLimit ? *value : kDefaultLimit;
}

std::int64_t pageOffset(const std::string& text) {
    auto value = parseDecimal<std::int64_t>(text);
    // There is no upper bound here; only a negative or unreadable offset becomes 0.
    return value && *value >= 0 ? *value : 0;
}

}  // namespace

void AuditHandler::ListAuditLogs(http::Request& req, http::Response& res) {
    auto page =
        db::GetAuditLogs(db, pageLimit(req.query("limit")), pageOffset(req.query("offset")));
    if (!page)
        return http::writeServerError(res, "failed to list audit logs", page.error());
    http::writeJSON(res, AuditPageAnswer{*page});
}

}  // namespace kelvra::handlers
