#pragma once
// What became of a task in a month: done, skipped (a row) or open (no row). Store operations
// never check task ownership (callers do) and return database errors unchanged.
#include <cstdint>
#include <string>
#include <vector>

#include "db/db.h"
#include "json/writer.h"

namespace kelvra::db {

struct Completion {
    std::int64_t TaskID = 0;
    std::string Month;
    std::string CompletedAt;
    std::string ReceiptFile;
    std::string Amount;
    std::string Note;
    bool Skipped = false;

    void toJson(json::Writer& w) const;
};

// A completion read by task and month; `found` is false when there is no row.
struct FoundCompletion {
    Completion completion;
    bool found = false;
};

struct SkipResult {
    Completion completion;
    bool nowSkipped = false;
};

// The error text SkipCompletion returns for a done month.
inline constexpr std::string_view kTaskAlreadyCompleted = "task is already completed";

// Reads the columns task_id, month, completed_at, receipt_file, amount, note, skipped, in order.
Completion scanCompletion(const Row& row);

Result<std::vector<Completion>> GetCompletions(DB& db, const std::string& month,
                                               std::int64_t userId);
Result<FoundCompletion> GetCompletion(DB& db, std::int64_t taskId, const std::string& month);
Result<Completion> AddCompletion(DB& db, std::int64_t taskId, const std::string& month);
Status RemoveCompletion(DB& db, std::int64_t taskId, const std::string& month);
Result<SkipResult> SkipCompletion(DB& db, std::int64_t taskId, const std::string& month);
Result<Completion> CompleteSkipped(DB& db, std::int64_t taskId, const std::string& month);
Result<Completion> SetCompletionReceipt(DB& db, std::int64_t taskId, const std::string& month,
                                        const std::string& fileName);
Result<Completion> ClearCompletionReceipt(DB& db, std::int64_t taskId, const std::string& month);
Result<Completion> SetCompletionAmount(DB& db, std::int64_t taskId, const std::string& month,
                                       const std::string& amount);
Result<Completion> SetCompletionNote(DB& db, std::int64_t taskId, const std::string& month,
                                     const std::string& note);
Result<bool> ReceiptBelongsToUser(DB& db, const std::string& fileName, std::int64_t userId);

}  // namespace kelvra::db
