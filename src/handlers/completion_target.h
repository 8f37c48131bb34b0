#pragma once
// The completion a path of the form /completions/{task_id}/{month}/... names, after the checks
// every such endpoint runs first.
#include <optional>
#include <string>

#include "db/tasks.h"
#include "http/types.h"

namespace kelvra::handlers {

struct CompletionTarget {
    db::Task task;  // owned by the caller, as the ownership check loaded it
    std::string month;
};

// Parses {task_id} (400 "invalid task_id"), checks {month} (400 "month must be YYYY-MM format")
// and runs the ownership check for `userId`; nothing when the answer has been written.
std::optional<CompletionTarget> completionTarget(db::DB& db, const http::Request& req,
                                                 http::Response& res, std::int64_t userId);

}  // namespace kelvra::handlers
