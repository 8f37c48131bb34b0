#pragma once
// Storing a validated CSV import: tasks found by (title, type) or created, and one completion per
// row inserted or overwritten, all in one transaction. Errors name the row's title (and month)
// and wrap the database error; they are meant for the log. Thread-safe.
#include <cstdint>
#include <string>
#include <vector>

#include "db/db.h"

namespace kelvra::db {

struct ImportRow {
    std::string Title;
    std::string Type;
    std::string Month;
    std::string Status;  // "completed" or "skipped"
    std::string Amount;
};

struct ImportResult {
    std::int64_t TasksCreated = 0;
    std::int64_t CompletionsCreated = 0;
    std::int64_t CompletionsUpdated = 0;
};

// Runs the rows, in order, on an open transaction of `db` and leaves committing to the caller.
Result<ImportResult> importRows(const DB& db, Executor& tx, std::int64_t userId,
                                const std::vector<ImportRow>& rows);

// importRows in a transaction of its own: every row is stored, or nothing. Imports of one user are
// serialised, so parallel imports never create the same task twice.
Result<ImportResult> ImportCompletionsCSV(DB& db, std::int64_t userId,
                                          const std::vector<ImportRow>& rows);

}  // namespace kelvra::db
