#include "db/audit_logs.h"
#include "handlers/handler.h"
#include "json/respond.h"
#include "util/parse_int.h"

namespace kelvra::handlers {

namespace {

constexpr std::int64_t kDefaultLimit = 50;
constexpr std::int64_t kMaxLimit = 200;

struct AuditPageJson {
    const db::AuditPage& page;
    void toJson(json::Writer& w) const {
        w.beginObject();
        w.key("logs");
        json::write(w, page.logs);
        w.member("total", page.total);
        w.endObject();
    }
};

// Out-of-range or malformed paging parameters fall back to their defaults; they are never an
// error.
std::int64_t pageLimit(const std::string& text) {
    auto value = parseDecimal<std::int64_t>(text);
    return value && *value >= 1 && *value <= kMaxLimit ? *value : kDefaultLimit;
}

std::int64_t pageOffset(const std::string& text) {
    auto value = parseDecimal<std::int64_t>(text);
    return value && *value >= 0 ? *value : 0;
}

}  // namespace

void Handler::ListAuditLogs(http::Request& req, http::Response& res) {
    auto page =
        db::GetAuditLogs(db, pageLimit(req.query("limit")), pageOffset(req.query("offset")));
    if (!page)
        return json::writeServerError(res, "failed to list audit logs", page.error());
    json::writeJSON(res, AuditPageJson{*page});
}

}  // namespace kelvra::handlers
