#include "db/completions.h"

#include <string_view>

#include "db/store_util.h"
#include "util/time.h"

namespace kelvra::db {

namespace {

constexpr std::string_view kCompletionColumns =
    "SELECT task_id, month, completed_at, receipt_file, amount, note, skipped FROM completions";

// Runs one update of a completion's field (the value bound first), then reads the row back; a
// pair without row yields an empty completion, since the update then changed nothing.
Result<Completion> updateAndReadBack(DB& db, std::string_view sql, const Params& params,
                                     std::int64_t taskId, const std::string& month) {
    if (auto res = db.exec(db.q(sql), params); !res)
        return std::unexpected(res.error());
    auto found = GetCompletion(db, taskId, month);
    if (!found)
        return std::unexpected(found.error());
    return found->completion;
}

}  // namespace

Completion scanCompletion(const Row& row) {
    return Completion{row.int64(0), row.text(1), row.text(2),      row.text(3),
                      row.text(4),  row.text(5), row.int64(6) != 0};
}

void Completion::toJson(json::Writer& w) const {
    w.beginObject();
    w.member("task_id", TaskID);
    w.member("month", Month);
    w.member("completed_at", CompletedAt);
    w.member("receipt_file", ReceiptFile);
    w.member("amount", Amount);
    w.member("note", Note);
    w.member("skipped", Skipped);
    w.endObject();
}

Result<std::vector<Completion>> GetCompletions(DB& db, const std::string& month,
                                               std::int64_t userId) {
    auto rows = db.query(db.q("SELECT c.task_id, c.month, c.completed_at, c.receipt_file, "
                              "c.amount, c.note, c.skipped\n"
                              "FROM completions c\n"
                              "JOIN tasks t ON t.id = c.task_id\n"
                              "WHERE c.month = ? AND t.user_id = ?"),
                         {month, userId});
    if (!rows)
        return std::unexpected(rows.error());
    std::vector<Completion> completions;
    completions.reserve(rows->size());
    for (const Row& row : *rows)
        completions.push_back(scanCompletion(row));
    return completions;
}

Result<FoundCompletion> GetCompletion(DB& db, std::int64_t taskId, const std::string& month) {
    auto row =
        db.queryRow(db.q(std::string(kCompletionColumns) + " WHERE task_id = ? AND month = ?"),
                    {taskId, month});
    if (!row) {
        if (row.error().isNotFound())
            return FoundCompletion{};
        return std::unexpected(row.error());
    }
    return FoundCompletion{scanCompletion(*row), true};
}

Result<Completion> AddCompletion(DB& db, std::int64_t taskId, const std::string& month) {
    return updateAndReadBack(db, "INSERT INTO completions (task_id, month) VALUES (?, ?)",
                             {taskId, month}, taskId, month);
}

Status RemoveCompletion(DB& db, std::int64_t taskId, const std::string& month) {
    return statusOf(
        db.exec(db.q("DELETE FROM completions WHERE task_id = ? AND month = ?"), {taskId, month}));
}

Result<SkipResult> SkipCompletion(DB& db, std::int64_t taskId, const std::string& month) {
    auto current = GetCompletion(db, taskId, month);
    if (!current)
        return std::unexpected(current.error());
    if (current->found && !current->completion.Skipped)
        return fail(std::string(kTaskAlreadyCompleted));
    if (current->found) {
        if (auto removed = RemoveCompletion(db, taskId, month); !removed)
            return std::unexpected(removed.error());
        return SkipResult{};
    }
    auto skipped =
        updateAndReadBack(db, "INSERT INTO completions (task_id, month, skipped) VALUES (?, ?, 1)",
                          {taskId, month}, taskId, month);
    if (!skipped)
        return std::unexpected(skipped.error());
    return SkipResult{std::move(*skipped), true};
}

Result<Completion> CompleteSkipped(DB& db, std::int64_t taskId, const std::string& month) {
    return updateAndReadBack(
        db, "UPDATE completions SET skipped = 0, completed_at = ? WHERE task_id = ? AND month = ?",
        {utcNowText(), taskId, month}, taskId, month);
}

Result<Completion> SetCompletionReceipt(DB& db, std::int64_t taskId, const std::string& month,
                                        const std::string& fileName) {
    return updateAndReadBack(
        db, "UPDATE completions SET receipt_file = ? WHERE task_id = ? AND month = ?",
        {fileName, taskId, month}, taskId, month);
}

Result<Completion> ClearCompletionReceipt(DB& db, std::int64_t taskId, const std::string& month) {
    return updateAndReadBack(
        db, "UPDATE completions SET receipt_file = '' WHERE task_id = ? AND month = ?",
        {taskId, month}, taskId, month);
}

Result<Completion> SetCompletionAmount(DB& db, std::int64_t taskId, const std::string& month,
                                       const std::string& amount) {
    return updateAndReadBack(db,
                             "UPDATE completions SET amount = ? WHERE task_id = ? AND month = ?",
                             {amount, taskId, month}, taskId, month);
}

Result<Completion> SetCompletionNote(DB& db, std::int64_t taskId, const std::string& month,
                                     const std::string& note) {
    return updateAndReadBack(db, "UPDATE completions SET note = ? WHERE task_id = ? AND month = ?",
                             {note, taskId, month}, taskId, month);
}

Result<bool> ReceiptBelongsToUser(DB& db, const std::string& fileName, std::int64_t userId) {
    auto row = db.queryRow(db.q("SELECT COUNT(*) FROM completions c\n"
                                "JOIN tasks t ON t.id = c.task_id\n"
                                "WHERE c.receipt_file = ? AND t.user_id = ?"),
                           {fileName, userId});
    if (!row)
        return std::unexpected(row.error());
    return row->int64(0) > 0;
}

}  // namespace kelvra::db
