/*
 * Keeps the state of a task in a month as the presence of a row and its skipped flag. Toggle and
 * skip take the same path: begin a transaction, lock the task, read the month's row, choose the
 * change from it, write the change and its audit record, then commit. The setters for receipt,
 * amount and note are simpler: one update outside that lock, without an audit record, followed by
 * a read of the row. Reads of whole completions share one scanner, so their column lists must
 * agree in order.
 */
#include "db/completions.h"

#include <memory>
#include <string_view>

#include "db/audit_logs.h"
#include "db/store_util.h"
#include "util/time.h"

namespace kelvra::db {

namespace {

// scanCompletionInto reads these columns by position, and GetCompletions repeats the list with a
// table prefix; all three must change together.
constexpr std::string_view kCompletionColumns =
    "SELECT task_id, month, completed_at, receipt_file, amount, note, skipped FROM completions";

// Its two placeholders come last in each statement that appends it, so the task id and then the
// month must end the parameter list.
constexpr std::string_view kWhereTaskMonth = " WHERE task_id = ? AND month = ?";

Result<FoundCompletion> readCompletion(const DB& db, Executor& on, std::int64_t taskId,
                                       const std::string& month) {
    FoundCompletion found;
    // With no matching row the callback does not run and `found` stays false, so an open month is
    // a normal result and not an error.
    auto read = on.forEachRow(db.q(std::string(kCompletionColumns) + std::string(kWhereTaskMonth)),
                              {taskId, month}, [&found](const RowView& row) {
                                  found = FoundCompletion{scanCompletion(row), true};
                              });
    if (!read)
        return std::unexpected(read.error());
    return found;
}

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

// A transaction holding the task's lock, and the task's completion of the month as it stands
// under that lock: nothing another toggle or skip does can change it before the commit.
struct LockedCompletion {
    // Kept with the result so that the transaction, and with it the lock, outlasts lockCompletion
    // and reaches the caller, who must commit it for a change to last.
    std::unique_ptr<Tx> tx;
    FoundCompletion current;
};

Result<LockedCompletion> lockCompletion(DB& db, std::int64_t taskId, const std::string& month) {
    auto tx = db.begin();
    if (!tx)
        return std::unexpected(tx.error());
    // The task is locked, not the completion, because an open month has no completion row to lock.
    // The read must come after the lock: if it came first, two toggles could both find the month
    // open and both try to insert.
    if (auto locked = lockRow(db, **tx, "tasks", taskId); !locked)
        return std::unexpected(locked.error());
    auto current = readCompletion(db, **tx, taskId, month);
    if (!current)
        return std::unexpected(current.error());
    return LockedCompletion{std::move(*tx), std::move(*current)};
}

// Writes the change's audit record and commits both.
Status auditThenCommit(const DB& db, Tx& tx, std::int64_t taskId, const CompletionActor& actor,
                       std::string action) {
    // The record is written before the commit, and a failure returns without committing, so the
    // change made earlier in this transaction is not kept without its record.
    if (auto audited = insertAuditLog(
            db, tx, {actor.userId, std::move(action), "completion", taskId, actor.taskTitle});
        !audited)
        return audited;
    return tx.commit();
}

Status execAuditThenCommit(const DB& db, Tx& tx, std::string_view sql, const Params& params,
                           std::int64_t taskId, const CompletionActor& actor, std::string action) {
    // Only an error stops this, not a count of zero rows. Callers choose the statement from the
    // row read under the lock, so it still applies when it runs.
    if (auto done = tx.exec(db.q(sql), params); !done)
        return std::unexpected(done.error());
    return auditThenCommit(db, tx, taskId, actor, std::move(action));
}

// The change a toggle makes to the month as it found it, and the step it counts as.
struct ToggleChange {
    ToggleStep step;
    std::string sql;
    Params params;
};

// Maps the three states to one statement each. No row gives an insert, a skipped row an update
// that clears the flag, and a done row a delete. Toggling a skipped month twice therefore makes it
// done and then open; it does not return to skipped.
ToggleChange toggleChange(const FoundCompletion& current, std::int64_t taskId,
                          const std::string& month) {
    if (!current.found)
        return {ToggleStep::Add,
                "INSERT INTO completions (task_id, month) VALUES (?, ?)",
                {taskId, month}};
    if (current.completion.Skipped)
        return {
            // The time is bound first because its placeholder stands in the SET part, ahead of the
            // task id and month.
            ToggleStep::CompleteSkipped,
            "UPDATE completions SET skipped = 0, completed_at = ?" + std::string(kWhereTaskMonth),
            {utcNowText(), taskId, month}};
    return {ToggleStep::Remove,
            "DELETE FROM completions" + std::string(kWhereTaskMonth),
            {taskId, month}};
}

}  // namespace

Completion scanCompletion(const RowView& row) {
    Completion completion;
    scanCompletionInto(row, completion);
    return completion;
}

// Overwrites every field, so nothing of the previous row remains in a reused record.
void scanCompletionInto(const RowView& row, Completion& into) {
    into.TaskID = row.int64(0);
    into.Month.assign(row.text(1));
    into.CompletedAt.assign(row.text(2));
    into.ReceiptFile.assign(row.text(3));
    into.Amount.assign(row.text(4));
    into.Note.assign(row.text(5));
    into.Skipped = row.int64(6) != 0;
}

Result<std::vector<Completion>> GetCompletions(DB& db, const std::string& month,
                                               std::int64_t userId) {
    std::vector<Completion> completions;
    // Completions carry no user id, so the join to tasks is what limits the month's rows to those
    // of this user.
    auto read = db.forEachRow(
        db.q("SELECT c.task_id, c.month, c.completed_at, c.receipt_file, c.amount, c.note, "
             "c.skipped\n"
             "FROM completions c\n"
             "JOIN tasks t ON t.id = c.task_id\n"
             "WHERE c.month = ? AND t.user_id = ?"),
        {month, userId},
        [&completions](const RowView& row) { completions.push_back(scanCompletion(row)); });
    if (!read)
        return std::unexpected(read.error());
    return completions;
}

Result<FoundCompletion> GetCompletion(DB& db, std::int64_t taskId, const std::string& month) {
    // The database is passed twice: once to prepare the statement and once to run it, here outside
    // any transaction.
    return readCompletion(db, db, taskId, month);
}

std::expected<Toggled, ToggleFailure> ToggleCompletion(DB& db, std::int64_t taskId,
                                                       const std::string& month,
                                                       const CompletionActor& actor) {
    auto locked = lockCompletion(db, taskId, month);
    if (!locked)
        return std::unexpected(ToggleFailure{ToggleStep::Check, std::move(locked.error())});
    // Refers into `locked`, which must stay alive and unmoved until the receipt name is taken from
    // it at the end.
    const FoundCompletion& current = locked->current;
    const ToggleChange change = toggleChange(current, taskId, month);
    // Turning a skipped month into a done one counts as completing it.
    const char* action = change.step == ToggleStep::Remove ? "uncomplete" : "complete";
    // The failure carries the chosen step even when the audit insert or the commit was what
    // failed, since the whole change is then reported as not made.
    if (auto done =
            execAuditThenCommit(db, *locked->tx, change.sql, change.params, taskId, actor, action);
        !done)
        return std::unexpected(ToggleFailure{change.step, std::move(done.error())});
    // The row is already deleted, but the copy read under the lock still has its receipt name.
    // Without it the caller could not tell which file to remove.
    if (change.step == ToggleStep::Remove)
        return Toggled{false, current.completion.ReceiptFile};
    return Toggled{true, {}};
}

Result<SkipResult> SkipCompletion(DB& db, std::int64_t taskId, const std::string& month,
                                  const CompletionActor& actor) {
    auto locked = lockCompletion(db, taskId, month);
    if (!locked)
        return std::unexpected(locked.error());
    Tx& tx = *locked->tx;
    if (locked->current.found) {
        // Returns before any write and without a commit, so a done month keeps its row and gets no
        // audit record.
        if (!locked->current.completion.Skipped)
            return SkipResult{SkipOutcome::AlreadyCompleted, {}};
        auto removed =
            execAuditThenCommit(db, tx, "DELETE FROM completions" + std::string(kWhereTaskMonth),
                                {taskId, month}, taskId, actor, "unskip");
        if (!removed)
            return std::unexpected(removed.error());
        return SkipResult{SkipOutcome::Unskipped, {}};
    }
    if (auto inserted =
            tx.exec(db.q("INSERT INTO completions (task_id, month, skipped) VALUES (?, ?, 1)"),
                    {taskId, month});
        !inserted)
        return std::unexpected(inserted.error());
    // Read inside the transaction, while the lock still keeps other toggles and skips away, so the
    // answer shows the row as this call inserted it, including the columns the database filled in.
    // After the commit another call could already have removed it.
    auto skipped = readCompletion(db, tx, taskId, month);
    if (!skipped)
        return std::unexpected(skipped.error());
    if (auto committed = auditThenCommit(db, tx, taskId, actor, "skip"); !committed)
        return std::unexpected(committed.error());
    return SkipResult{SkipOutcome::Skipped, std::move(skipped->completion)};
}

Result<Completion> SetCompletionReceipt(DB& db, std::int64_t taskId, const std::string& month,
                                        const std::string& fileName) {
    return updateAndReadBack(
        db, "UPDATE completions SET receipt_file = ? WHERE task_id = ? AND month = ?",
        {fileName, taskId, month}, taskId, month);
}

// An empty name stands for no receipt; GetReceiptNames leaves such rows out.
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
    // A name held only by completions of other users' tasks counts 0 and gives false, the same as
    // a name nobody holds.
    return row->int64(0) > 0;
}

Result<std::vector<std::string>> GetReceiptNames(DB& db) {
    // Several completions may hold the same name, so DISTINCT is what makes each appear once.
    return firstColumnTexts(
        db.query("SELECT DISTINCT receipt_file FROM completions WHERE receipt_file != ''"));
}

}  // namespace kelvra::db
