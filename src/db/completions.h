#pragma once
// What became of a task in a month: done, skipped (a row) or open (no row). Store operations
// never check task ownership (callers do) and return database errors unchanged. Thread-safe.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "db/db.h"

namespace kelvra::db {

struct Completion {
    std::int64_t TaskID = 0;
    std::string Month;
    std::string CompletedAt;
    std::string ReceiptFile;
    std::string Amount;
    std::string Note;
    bool Skipped = false;
};

// A completion read by task and month; `found` is false when there is no row.
struct FoundCompletion {
    Completion completion;
    bool found = false;
};

// What a toggle changed, decided inside its transaction.
struct Toggled {
    bool completed = false;      // true: the month was open or skipped and is done now;
                                 // false: it was done and is open again
    std::string removedReceipt;  // the receipt name the removed done row held, or empty
};

// The step of a toggle that failed, so the caller can name it.
enum class ToggleStep { Check, Remove, CompleteSkipped, Add };

struct ToggleFailure {
    ToggleStep step = ToggleStep::Check;
    Error error;
};

enum class SkipOutcome {
    Skipped,           // the month was open and is skipped now
    Unskipped,         // the month was skipped and is open again
    AlreadyCompleted,  // the month is done; nothing changed
};

struct SkipResult {
    SkipOutcome outcome = SkipOutcome::AlreadyCompleted;
    Completion completion;  // the new skipped row when the outcome is Skipped, else empty
};

// Who toggles or skips, for the audit record ("complete", "uncomplete", "skip" or "unskip" of the
// "completion" with the task's id) that the change's own transaction writes, so that the change
// and its record reach the disk together or not at all.
struct CompletionActor {
    std::int64_t userId = 0;
    std::string taskTitle;
};

// Reads the columns task_id, month, completed_at, receipt_file, amount, note, skipped, in order.
Completion scanCompletion(const RowView& row);
// The same into `into`, whose strings keep their storage: for a record reused across many rows.
void scanCompletionInto(const RowView& row, Completion& into);

Result<std::vector<Completion>> GetCompletions(DB& db, const std::string& month,
                                               std::int64_t userId);
Result<FoundCompletion> GetCompletion(DB& db, std::int64_t taskId, const std::string& month);
// Toggle and skip each run as one transaction that first locks the task, so concurrent calls on one
// task run one after another and each reports exactly the change it made. A task that no longer
// exists is a not-found error (in the Check step of a toggle).

// Open -> done (completed_at = the database's now), skipped -> done (completed_at = now, amount,
// note and receipt kept), done -> open (the row goes; its receipt file is the caller's to remove,
// after this returns, since the removal is committed by then).
std::expected<Toggled, ToggleFailure> ToggleCompletion(DB& db, std::int64_t taskId,
                                                       const std::string& month,
                                                       const CompletionActor& actor);
// Open -> skipped, skipped -> open; a done month is left alone and no record is written.
Result<SkipResult> SkipCompletion(DB& db, std::int64_t taskId, const std::string& month,
                                  const CompletionActor& actor);
Result<Completion> SetCompletionReceipt(DB& db, std::int64_t taskId, const std::string& month,
                                        const std::string& fileName);
Result<Completion> ClearCompletionReceipt(DB& db, std::int64_t taskId, const std::string& month);
Result<Completion> SetCompletionAmount(DB& db, std::int64_t taskId, const std::string& month,
                                       const std::string& amount);
Result<Completion> SetCompletionNote(DB& db, std::int64_t taskId, const std::string& month,
                                     const std::string& note);
Result<bool> ReceiptBelongsToUser(DB& db, const std::string& fileName, std::int64_t userId);
// Every receipt file name some completion holds, each once, in no particular order.
Result<std::vector<std::string>> GetReceiptNames(DB& db);

}  // namespace kelvra::db
