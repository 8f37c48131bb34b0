/*
 * Carries out the task endpoints, most of them as the same chain: find the caller's task, change
 * it, record an audit entry, answer. The helpers ownedTask and parseTaskBody write their own
 * refusal and return nothing, so a handler that gets an empty result must return without writing
 * again. An audit entry is made only once the database change has succeeded. Listing and creating
 * take the user's id from the session instead of a task id from the path, so they need no
 * ownership check.
 */
#include "handlers/tasks.h"

#include <optional>
#include <string>
#include <vector>

#include "auth/middleware.h"
#include "db/audit_logs.h"
#include "db/tasks.h"
#include "domain/due_tasks.h"
#include "domain/year_month.h"
#include "handlers/json_shapes.h"
#include "handlers/receipt_files.h"
#include "handlers/task_body.h"
#include "handlers/task_owner.h"
#include "http/json_response.h"
#include "util/log.h"
#include "util/parse_int.h"

namespace kelvra::handlers {

namespace {

constexpr std::string_view kEntityTask = "task";

// Text that is not a number is answered with 400 here, before any database read; a number that
// names no task gets its 404 from taskOwnerCheck.
std::optional<std::int64_t> parseTaskId(const http::Request& req, http::Response& res) {
    auto id = parseDecimal<std::int64_t>(req.param("id"));
    if (!id)
        http::writeError(res, "invalid id", 400);
    return id;
}

// The signed-in user's task named by the path, or nothing when the answer has been written.
std::optional<db::Task> ownedTask(db::DB& db, const http::Request& req, http::Response& res) {
    auto id = parseTaskId(req, res);
    if (!id)
        return std::nullopt;
    return taskOwnerCheck(db, res, *id, auth::currentUser(req).UserID);
}

// The texts are taken by value and moved on because the record is background work that no request
// waits for. The user id is read here, while the request is still at hand.
void audit(BackgroundWork& background, db::DB& db, const http::Request& req, std::string action,
           std::int64_t taskId, std::string label) {
    db::recordAudit(background, db, auth::currentUser(req).UserID, std::move(action),
                    std::string(kEntityTask), taskId, std::move(label));
}

// Collected before the row goes; a failure only leaves the files on disk.
std::vector<std::string> receiptsOf(db::DB& db, std::int64_t taskId) {
    auto names = db::GetReceiptsForTask(db, taskId);
    if (!names) {
        // The empty result lets DeleteTask go on as if the task had no receipts; the log line is
        // the only trace of the failure.
        log::line("GetReceiptsForTask(" + std::to_string(taskId) + "): " + names.error().message);
        return {};
    }
    return std::move(*names);
}

}  // namespace

void TaskHandler::ListTasks(http::Request& req, http::Response& res) {
    const std::string month = req.query("month");
    // A missing month has its own message; there is no fallback to the current month as there is
    // in the report.
    if (month.empty())
        return http::writeError(res, "month query param required (YYYY-MM)", 400);
    if (!domain::isValidYearMonth(month))
        return http::writeError(res, "month must be YYYY-MM format", 400);
    // Each task is written as its row is read; the list is never held as records.
    json::Writer list;
    list.beginArray();
    auto listed =
        domain::forEachDueTask(db, month, auth::currentUser(req).UserID,
                               [&list](const db::Task& task) { json::write(list, task); });
    // Nothing has gone to the response yet, so a failure partway through the rows can still become
    // a clean error answer and the half-written list is dropped. With no due tasks the list is an
    // empty array.
    if (!listed)
        return http::writeServerError(res, "failed to list tasks", listed.error());
    list.endArray();
    http::writeJSONFrom(res, list);
}

void TaskHandler::ListArchivedTasks(http::Request& req, http::Response& res) {
    auto tasks = db::GetArchivedTasks(db, auth::currentUser(req).UserID);
    if (!tasks)
        return http::writeServerError(res, "failed to list archived tasks", tasks.error());
    http::writeJSON(res, *tasks);
}

void TaskHandler::GetTask(http::Request& req, http::Response& res) {
    if (auto task = ownedTask(db, req, res))
        http::writeJSON(res, *task);
}

void TaskHandler::CreateTask(http::Request& req, http::Response& res) {
    auto body = parseTaskBody(res, req, db);
    if (!body)
        return;
    // The owner is the signed-in user, passed apart from the body.
    auto task = db::CreateTask(db, *body, auth::currentUser(req).UserID);
    if (!task)
        return http::writeServerError(res, "failed to create task", task.error());
    // Uses the created row, since the new task's id is not known before the insert.
    audit(background, db, req, "create", task->ID, task->Title);
    http::writeJSONCreated(res, *task);
}

void TaskHandler::UpdateTask(http::Request& req, http::Response& res) {
    // Ownership first: another user's task answers 404 whatever its body holds.
    auto owned = ownedTask(db, req, res);
    if (!owned)
        return;
    auto body = parseTaskBody(res, req, db);
    if (!body)
        return;
    auto task = db::UpdateTaskWithAmountBackfill(db, owned->ID, *body);
    if (!task) {
        // The task was there for the ownership check, but a concurrent delete can remove it before
        // the update, so this case gives the same 404 as a task that never existed.
        if (task.error().isNotFound())
            return http::writeError(res, "task not found", 404);
        return http::writeServerError(res, "failed to update task", task.error());
    }
    audit(background, db, req, "update", task->ID, task->Title);
    http::writeJSON(res, *task);
}

void TaskHandler::DeleteTask(http::Request& req, http::Response& res) {
    auto owned = ownedTask(db, req, res);
    if (!owned)
        return;
    // The names must be read while the task still exists, but the files are removed only after its
    // deletion has succeeded. If the deletion fails, the task keeps its receipts.
    const std::vector<std::string> receipts = receiptsOf(db, owned->ID);
    if (auto deleted = db::DeleteTask(db, owned->ID); !deleted)
        return http::writeServerError(res, "failed to delete task", deleted.error());
    for (const std::string& name : receipts)
        safeRemoveReceipt(receiptsDir, name);
    // owned is a copy taken before the deletion, so its id is still usable here.
    audit(background, db, req, "delete", owned->ID, "");
    res.writeHeader(204);
}

void TaskHandler::ArchiveTask(http::Request& req, http::Response& res) {
    auto owned = ownedTask(db, req, res);
    if (!owned)
        return;
    // The database call reports only success or failure, so the audit label comes from the task as
    // read by the ownership check, and the answer has no body.
    if (auto archived = db::ArchiveTask(db, owned->ID); !archived)
        return http::writeServerError(res, "failed to archive task", archived.error());
    audit(background, db, req, "archive", owned->ID, owned->Title);
    res.writeHeader(204);
}

// Mirrors ArchiveTask, with the same ownership check and the same empty 204 answer. Neither
// handler looks at whether the task was archived beforehand.
void TaskHandler::UnarchiveTask(http::Request& req, http::Response& res) {
    auto owned = ownedTask(db, req, res);
    if (!owned)
        return;
    if (auto restored = db::UnarchiveTask(db, owned->ID); !restored)
        return http::writeServerError(res, "failed to unarchive task", restored.error());
    audit(background, db, req, "unarchive", owned->ID, owned->Title);
    res.writeHeader(204);
}

}  // namespace kelvra::handlers
