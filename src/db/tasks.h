#pragma once
// The recurring task: its record and the store operations on the tasks table. The rule of the
// months a task falls due in, and the queries that apply it, live in domain/. Store operations
// return database errors unchanged.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/db.h"

namespace kelvra::db {

struct Task {
    std::int64_t ID = 0;
    std::string Title;
    std::string Description;
    std::string Type;
    std::string Metadata = "{}";  // raw JSON text as the client sent it
    std::string CreatedAt;
    std::string StartDate;  // YearMonth or empty
    std::string EndDate;    // YearMonth or empty
    std::int64_t UserID = 0;
    std::int64_t Interval = 1;
    std::optional<std::string> ArchivedAt;
};

// The editable fields of a task, as create and update take them.
struct TaskFields {
    std::string Title;
    std::string Description;
    std::string Type;
    std::string StartDate;
    std::string EndDate;
    std::string Metadata;
    std::int64_t Interval = 1;
};

// The string member "amount" of a metadata JSON object, or empty.
std::string extractAmount(std::string_view metadata);

// "SELECT <the eleven task columns> FROM tasks": every read of whole tasks starts with it and
// reads its rows with queryTasks or queryTask.
inline constexpr std::string_view kTaskSelect =
    "SELECT id, title, description, type, metadata, created_at, start_date, end_date, user_id, "
    "interval, archived_at FROM tasks";

// A row of the eleven task columns; fails when a column that must be set is NULL.
Result<Task> scanTask(const RowView& row);
// Sees each task of a query of the eleven columns while its row is read; the record is reused for
// the next row. Like forEachRow's visitor, it must not run statements.
using TaskVisitor = std::function<void(const Task&)>;
// Hands every task such a query selects to `visit`, row by row; the query's or the first failing
// row's error ends the reading.
Status forEachTask(Executor& on, std::string_view sql, const Params& params,
                   const TaskVisitor& visit);
// Every task a query of the eleven columns selects, read row by row into the records, or the
// query's or the first failing row's error.
Result<std::vector<Task>> queryTasks(Executor& on, std::string_view sql, const Params& params);
// The first task such a query selects; NotFound when it selects none.
Result<Task> queryTask(Executor& on, std::string_view sql, const Params& params);
Result<Task> GetTaskByID(DB& db, std::int64_t id);
Result<Task> CreateTask(DB& db, const TaskFields& fields, std::int64_t userId);
// Replaces the editable fields in one transaction; completions without an amount of their own are
// given the old default amount when it changes or goes. Not-found when the task is missing.
Result<Task> UpdateTaskWithAmountBackfill(DB& db, std::int64_t id, const TaskFields& fields);
// Completions go with the task (cascade); receipt files are the caller's to remove.
Status DeleteTask(DB& db, std::int64_t id);
Status ArchiveTask(DB& db, std::int64_t id);
Status UnarchiveTask(DB& db, std::int64_t id);
// Most recently archived first.
Result<std::vector<Task>> GetArchivedTasks(DB& db, std::int64_t userId);
// The non-empty receipt names of the task's completions.
Result<std::vector<std::string>> GetReceiptsForTask(DB& db, std::int64_t taskId);

}  // namespace kelvra::db
