#pragma once
// Small helpers shared by the store operations of every entity.
#include <string>
#include <string_view>
#include <vector>

#include "db/db.h"

namespace kelvra::db {

// Drops the statement's counts, keeping only success or the error.
inline Status statusOf(const Result<ExecResult>& res) {
    if (!res)
        return std::unexpected(res.error());
    return {};
}

// The text of each row's first column, in row order, or the query's error.
Result<std::vector<std::string>> firstColumnTexts(Result<std::vector<Row>> rows);

// Inside a transaction, reads the row `id` of `table` and keeps other transactions that do the same
// waiting until this one ends, so a read-then-write decided on it cannot race. PostgreSQL locks
// the row; SQLite's transactions already hold the write lock from their start. Not-found when
// the row is missing. `table` is a fixed name of the schema, never outside input.
Status lockRow(const DB& db, Tx& tx, std::string_view table, std::int64_t id);

// Inserts a row and returns its id: "RETURNING id" on PostgreSQL, the last row id on SQLite.
// `sql` is the plain INSERT with "?" placeholders; it runs on `on` (the handle or a transaction
// of it), in the dialect of `db`.
Result<std::int64_t> insertReturningID(const DB& db, Executor& on, std::string_view sql,
                                       const Params& params);
inline Result<std::int64_t> insertReturningID(DB& db, std::string_view sql, const Params& params) {
    return insertReturningID(db, db, sql, params);
}

}  // namespace kelvra::db
