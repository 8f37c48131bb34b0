#include "handlers/task_owner.h"

#include "http/json_response.h"

namespace kelvra::handlers {

std::optional<db::Task> taskOwnerCheck(db::DB& db, http::Response& res, std::int64_t taskId,
                                       std::int64_t userId) {
    auto task = db::GetTaskByID(db, taskId);
    if (!task) {
        if (task.error().isNotFound())
            http::writeError(res, "task not found", 404);
        else
            http::writeServerError(res, "failed to get task", task.error());
        return std::nullopt;
    }
    // Same answer as a missing task, so nobody learns which ids other users hold.
    if (task->UserID != userId) {
        http::writeError(res, "task not found", 404);
        return std::nullopt;
    }
    return std::move(*task);
}

}  // namespace kelvra::handlers
