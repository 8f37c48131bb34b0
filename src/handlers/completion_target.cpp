/*
 * Turns the path's task and month into a loaded task of the caller. Both text checks run before
 * the ownership check, so a malformed path never reaches the database. The first failure writes
 * the answer, so a caller that gets nothing must return without writing.
 */
#include "handlers/completion_target.h"

#include "domain/year_month.h"
#include "handlers/task_owner.h"
#include "http/json_response.h"
#include "util/parse_int.h"

namespace kelvra::handlers {

std::optional<CompletionTarget> completionTarget(db::DB& db, const http::Request& req,
                                                 http::Response& res, std::int64_t userId) {
    auto taskId = parseDecimal<std::int64_t>(req.param("task_id"));
    if (!taskId) {
        http::writeError(res, "invalid task_id", 400);
        return std::nullopt;
    }
    std::string month(req.param("month"));
    if (!domain::isValidYearMonth(month)) {
        http::writeError(res, "month must be YYYY-MM format", 400);
        return std::nullopt;
    }
    auto task = taskOwnerCheck(db, res, *taskId, userId);
    if (!task)
        return std::nullopt;
    return CompletionTarget{std::move(*task), std::move(month)};
}

}  // namespace kelvra::handlers
