#pragma once
// The ownership check every task, completion and receipt endpoint runs first: another user's
// task is answered exactly like a missing one.
#include <cstdint>
#include <optional>

#include "db/tasks.h"
#include "http/types.h"

namespace kelvra::handlers {

// The task when it exists and belongs to the user; otherwise the answer (404 "task not found",
// or 500 "failed to get task") has been written and the caller stops.
std::optional<db::Task> taskOwnerCheck(db::DB& db, http::Response& res, std::int64_t taskId,
                                       std::int64_t userId);

}  // namespace kelvra::handlers
