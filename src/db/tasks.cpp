/*
 * Stores tasks and reads them back. Whole tasks are read through readTask: forEachTask streams
 * rows into one reused record, queryTasks copies them into a vector, and queryTask keeps the
 * first. Create and update share small helpers that give empty months, non-positive intervals and
 * empty metadata one stored form, then read the row back by id. The update needs a transaction
 * because it may also write to completions.
 */
#include "db/tasks.h"

#include <optional>

#include "db/store_util.h"
#include "util/time.h"

namespace kelvra::db {

namespace {

// Must equal the number of columns in kTaskSelect, which readTask takes by position, so the three
// change together.
constexpr std::size_t kTaskColumnCount = 11;
constexpr std::string_view kEmptyMetadata = "{}";

// An unset month is stored as NULL rather than as an empty text; the due-window SQL accepts
// either.
Param monthOrNull(const std::string& month) {
    if (month.empty())
        return nullptr;
    return month;
}

// Keeps stored intervals at 1 or more: 0 and -3 become 1, 3 stays 3. The recurrence rule takes a
// remainder by this number.
std::int64_t storedInterval(std::int64_t interval) {
    return interval <= 0 ? 1 : interval;
}

std::string storedMetadata(const std::string& metadata) {
    return metadata.empty() ? std::string(kEmptyMetadata) : metadata;
}

// Every statement runs on the transaction: with SQLite the handle itself would wait for it.
Status updateInTx(DB& db, Tx& tx, std::int64_t id, const TaskFields& fields) {
    // Read before the UPDATE below overwrites it, because the old amount is needed afterwards. An
    // error here ends the update before anything is written.
    auto stored = tx.queryRow(db.q("SELECT metadata FROM tasks WHERE id = ?"), {id});
    if (!stored)
        return std::unexpected(stored.error());
    const std::string metadata = storedMetadata(fields.Metadata);
    const std::string oldAmount = extractAmount(stored->text(0));
    const std::string newAmount = extractAmount(metadata);

    auto updated = tx.exec(
        db.q("UPDATE tasks SET title = ?, description = ?, type = ?, "
             "metadata = ?, start_date = ?, end_date = ?, interval = ? "
             "WHERE id = ?"),
        {fields.Title, fields.Description, fields.Type, metadata, monthOrNull(fields.StartDate),
         monthOrNull(fields.EndDate), storedInterval(fields.Interval), id});
    if (!updated)
        return std::unexpected(updated.error());

    // Months already recorded keep the amount that applied to them when the default changes.
    if (!oldAmount.empty() && oldAmount != newAmount) {
        // With an old amount of "50" and a new one of "60", or none, completions whose amount is
        // empty or NULL get "50" and the others keep their own.
        auto pinned = tx.exec(db.q("UPDATE completions SET amount = ? WHERE task_id = ? AND "
                                   "(amount = '' OR amount IS NULL)"),
                              {oldAmount, id});
        if (!pinned)
            return std::unexpected(pinned.error());
    }
    // Both updates take effect together here; the error returns above leave the transaction
    // uncommitted.
    return tx.commit();
}

}  // namespace

namespace {

// As scanTask, into a record whose strings keep their storage for the next row.
Status readTask(const RowView& row, Task& task) {
    if (row.size() != kTaskColumnCount)
        return fail("scan task: expected 11 columns, got " + std::to_string(row.size()));
    // Each column is read once; the first NULL among those that must hold a value fails the row.
    // Assigning keeps the strings' storage, so a reused record reads its next row unallocated.
    std::optional<std::string_view> missing;
    // Notes only the first missing column and stores an empty text, so the failure is reported
    // once, at the end. The names are literals, so the view held in missing stays valid.
    auto required = [&](std::size_t i, std::string_view name, std::string& into) {
        const auto cell = row.cell(i);
        if (!cell && !missing)
            missing = name;
        into.assign(cell.value_or(std::string_view()));
    };
    task.ID = row.int64(0);
    required(1, "title", task.Title);
    required(2, "description", task.Description);
    required(3, "type", task.Type);
    required(4, "metadata", task.Metadata);
    if (task.Metadata.empty())
        task.Metadata.assign(kEmptyMetadata);
    required(5, "created_at", task.CreatedAt);
    task.StartDate.assign(row.text(6));
    task.EndDate.assign(row.text(7));
    task.UserID = row.int64(8);
    // NULL reads as 0, which no stored interval is; only then is the cell looked at again.
    const std::int64_t interval = row.int64(9);
    if (interval == 0 && row.isNull(9) && !missing)
        missing = "interval";
    // A stored 0 that is not NULL becomes 1, which keeps it usable as a divisor; other values pass
    // unchanged.
    task.Interval = interval == 0 ? 1 : interval;
    // A reused record may still hold the previous row's archive time, so NULL has to clear it.
    if (auto archived = row.cell(10))
        task.ArchivedAt = std::string(*archived);
    else
        task.ArchivedAt.reset();
    if (missing)
        return fail("scan task: column " + std::string(*missing) + " is NULL");
    return {};
}

}  // namespace

Result<Task> scanTask(const RowView& row) {
    Task task;
    if (auto read = readTask(row, task); !read)
        return std::unexpected(std::move(read.error()));
    return task;
}

Status forEachTask(Executor& on, std::string_view sql, const Params& params,
                   const TaskVisitor& visit) {
    Task task;
    std::optional<Error> bad;
    // The callback returns nothing, so after a failed row the remaining ones are passed over.
    // Tasks before that row have already been visited, so a visitor may have seen part of the
    // result when an error comes back.
    auto read = on.forEachRow(sql, params, [&](const RowView& row) {
        if (bad)
            return;
        if (auto scanned = readTask(row, task); !scanned)
            bad = std::move(scanned.error());
        else
            visit(task);
    });
    if (!read)
        return read;
    if (bad)
        return std::unexpected(std::move(*bad));
    return {};
}

Result<std::vector<Task>> queryTasks(Executor& on, std::string_view sql, const Params& params) {
    std::vector<Task> tasks;
    // The copy is needed because the next row overwrites the record passed in.
    auto read = forEachTask(on, sql, params, [&tasks](const Task& task) { tasks.push_back(task); });
    if (!read)
        return std::unexpected(std::move(read.error()));
    return tasks;
}

Result<Task> queryTask(Executor& on, std::string_view sql, const Params& params) {
    auto tasks = queryTasks(on, sql, params);
    if (!tasks)
        return std::unexpected(tasks.error());
    if (tasks->empty())
        return notFound();
    return std::move(tasks->front());
}

Result<Task> GetTaskByID(DB& db, std::int64_t id) {
    return queryTask(db, db.q(std::string(kTaskSelect) + " WHERE id = ?"), {id});
}

Result<Task> CreateTask(DB& db, const TaskFields& fields, std::int64_t userId) {
    auto id = insertReturningID(
        db,
        "INSERT INTO tasks (title, description, type, metadata, start_date, end_date, user_id, "
        "interval) VALUES (?, ?, ?, ?, ?, ?, ?, ?)",
        {fields.Title, fields.Description, fields.Type, storedMetadata(fields.Metadata),
         monthOrNull(fields.StartDate), monthOrNull(fields.EndDate), userId,
         storedInterval(fields.Interval)});
    if (!id)
        return std::unexpected(id.error());
    // The insert does not supply created_at, so the row is read back to return the task as stored.
    return GetTaskByID(db, *id);
}

Result<Task> UpdateTaskWithAmountBackfill(DB& db, std::int64_t id, const TaskFields& fields) {
    auto tx = db.begin();
    if (!tx)
        return std::unexpected(tx.error());
    // An uncommitted transaction rolls back when it is destroyed.
    if (auto done = updateInTx(db, **tx, id, fields); !done)
        return std::unexpected(done.error());
    // The transaction must be gone first: GetTaskByID runs on the handle, which with SQLite would
    // wait for it.
    tx->reset();
    return GetTaskByID(db, id);
}

Status DeleteTask(DB& db, std::int64_t id) {
    return statusOf(db.exec(db.q("DELETE FROM tasks WHERE id = ?"), {id}));
}

Status ArchiveTask(DB& db, std::int64_t id) {
    // Archiving again replaces the earlier time, which can move the task within GetArchivedTasks.
    return statusOf(
        db.exec(db.q("UPDATE tasks SET archived_at = ? WHERE id = ?"), {utcNowText(), id}));
}

// NULL marks a task as active: queries test archived_at for NULL, and readTask would take an empty
// text as archived.
Status UnarchiveTask(DB& db, std::int64_t id) {
    return statusOf(db.exec(db.q("UPDATE tasks SET archived_at = NULL WHERE id = ?"), {id}));
}

Result<std::vector<Task>> GetArchivedTasks(DB& db, std::int64_t userId) {
    return queryTasks(
        db,
        db.q(std::string(kTaskSelect) +
             " WHERE user_id = ? AND archived_at IS NOT NULL ORDER BY archived_at DESC"),
        {userId});
}

Result<std::vector<std::string>> GetReceiptsForTask(DB& db, std::int64_t taskId) {
    // A NULL receipt_file is left out too, since NULL != '' is not true in SQL.
    return firstColumnTexts(db.query(
        db.q("SELECT receipt_file FROM completions WHERE task_id = ? AND receipt_file != ''"),
        {taskId}));
}

}  // namespace kelvra::db
