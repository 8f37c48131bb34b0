#pragma once
// The completion history of one user as the CSV export lists it. Returns database errors
// unchanged; thread-safe.
#include <cstdint>
#include <string>
#include <vector>

#include "db/db.h"

namespace kelvra::db {

struct ExportRow {
    std::string Title;
    std::string Type;
    std::string Month;
    std::string Amount;
    bool HasReceipt = false;
    std::string Status;  // "completed" or "skipped"
};

// Every completion of the user's tasks (archived ones included) from `from` to `to` inclusive,
// by month, then title; one query.
Result<std::vector<ExportRow>> GetCompletionsForExport(DB& db, std::int64_t userId,
                                                       const std::string& from,
                                                       const std::string& to);

}  // namespace kelvra::db
