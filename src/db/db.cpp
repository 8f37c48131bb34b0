/*
 * Reads query results into owned rows, numbers SQL placeholders and opens the handle. query()
 * collects what forEachRow() hands out, and queryRow() builds on query(), so an engine supplies
 * only the row-by-row reading. Row and RowView share one integer parser and therefore give the
 * same number for the same text. initDB() chooses the migration by driver and hands the handle out
 * only after that migration succeeded.
 */
#include "db/db.h"

#include <charconv>

#include "db/migrate.h"
#include "db/postgres_engine.h"
#include "db/sqlite_engine.h"

namespace kelvra::db {

namespace {

// NULL or a non-integer reads as 0.
std::int64_t decimalOrZero(std::optional<std::string_view> cell) {
    if (!cell)
        return 0;
    std::int64_t value = 0;
    const char* end = cell->data() + cell->size();
    auto [ptr, ec] = std::from_chars(cell->data(), end, value);
    // The whole text must be a number that fits: "12" gives 12, while "12x", empty text and a
    // value beyond 64 bits give 0.
    return ec == std::errc() && ptr == end ? value : 0;
}

}  // namespace

const std::string& Row::text(std::size_t i) const {
    // The result is a reference, so NULL needs a string that outlives the call.
    static const std::string empty;
    const auto& cell = cells_.at(i);
    return cell ? *cell : empty;
}

std::int64_t Row::int64(std::size_t i) const {
    const auto& cell = cells_.at(i);
    return decimalOrZero(cell ? std::optional<std::string_view>(*cell) : std::nullopt);
}

std::int64_t RowView::int64(std::size_t i) const {
    return decimalOrZero(cell(i));
}

Result<std::vector<Row>> Executor::query(std::string_view sql, const Params& params) {
    std::vector<Row> rows;
    auto read = forEachRow(sql, params, [&rows](const RowView& row) {
        std::vector<std::optional<std::string>> cells;
        cells.reserve(row.size());
        for (std::size_t c = 0; c < row.size(); ++c) {
            auto text = row.cell(c);
            // The view's text dies with this callback, so each cell is copied into a string of its
            // own.
            cells.emplace_back(text ? std::optional<std::string>(*text) : std::nullopt);
        }
        rows.emplace_back(std::move(cells));
    });
    if (!read) {
        return std::unexpected(std::move(read.error()));
    }
    return rows;
}

Result<Row> Executor::queryRow(std::string_view sql, const Params& params) {
    // Reads the entire result although one row is kept, so the cost grows with the number of
    // matching rows.
    auto rows = query(sql, params);
    if (!rows) {
        return std::unexpected(std::move(rows.error()));
    }
    if (rows->empty()) {
        return notFound();
    }
    return std::move(rows->front());
}

// A "?" byte never occurs inside a multi-byte UTF-8 sequence, so walking bytes finds exactly the
// "?" code points and copies every other code point unchanged.
std::string DB::q(std::string_view sql) const {
    if (!isPostgres()) {
        return std::string(sql);
    }
    std::string out;
    out.reserve(sql.size() + sql.size() / 4);
    int counter = 0;
    for (char c : sql) {
        // Each "?" byte counts as a placeholder, so the SQL must not hold one inside a literal. "a
        // = ? AND b = ?" becomes "a = $1 AND b = $2".
        if (c == '?') {
            out += '$';
            out += std::to_string(++counter);
        } else {
            out += c;
        }
    }
    return out;
}

std::unique_ptr<DB> openDB(const std::string& dataSource, const std::string& driver) {
    if (driver == "postgres") {
        return std::make_unique<DB>(openPostgresEngine(dataSource), driver);
    }
    return std::make_unique<DB>(openSqliteEngine(dataSource), driver);
}

Result<std::unique_ptr<DB>> initDB(const std::string& dataSource, const std::string& driver) {
    auto handle = openDB(dataSource, driver);
    auto migrated = handle->isPostgres() ? migratePostgres(*handle) : migrate(*handle);
    if (!migrated) {
        return std::unexpected(std::move(migrated.error()));
    }
    return handle;
}

}  // namespace kelvra::db
