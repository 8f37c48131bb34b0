/*
 * Reads one user's completions in a month range with a single join and reshapes them for the
 * export.
 */
#include "db/export.h"

namespace kelvra::db {

namespace {

constexpr std::string_view kExportQuery =
    "SELECT t.title, t.type, c.month, c.amount, c.receipt_file, c.skipped\n"
    "FROM completions c\n"
    "JOIN tasks t ON t.id = c.task_id\n"
    "WHERE t.user_id = ? AND c.month >= ? AND c.month <= ?\n"
    "ORDER BY c.month ASC, t.title ASC";

// Cells are taken by position, so this order must follow the SELECT list of kExportQuery. Column 4
// is reduced to whether a receipt is set, with NULL and empty text both counting as none; any
// non-zero column 5 means skipped.
ExportRow scanExportRow(const Row& row) {
    return ExportRow{row.text(0),          row.text(1),
                     row.text(2),          row.text(3),
                     !row.text(4).empty(), row.int64(5) != 0 ? "skipped" : "completed"};
}

}  // namespace

Result<std::vector<ExportRow>> GetCompletionsForExport(DB& db, std::int64_t userId,
                                                       const std::string& from,
                                                       const std::string& to) {
    auto rows = db.query(db.q(kExportQuery), {userId, from, to});
    if (!rows)
        return std::unexpected(rows.error());
    std::vector<ExportRow> result;
    result.reserve(rows->size());
    for (const Row& row : *rows)
        result.push_back(scanExportRow(row));
    return result;
}

}  // namespace kelvra::db
