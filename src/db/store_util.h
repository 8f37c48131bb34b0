#pragma once
// Small helpers shared by the store operations of every entity.
#include <string_view>

#include "db/db.h"

namespace kelvra::db {

// Drops the statement's counts, keeping only success or the error.
inline Status statusOf(const Result<ExecResult>& res) {
    if (!res)
        return std::unexpected(res.error());
    return {};
}

// Whether the error is the engine's refusal of a duplicate in a UNIQUE column.
inline bool isUniqueViolation(const Error& err) {
    return err.message.find("UNIQUE") != std::string::npos ||
           err.message.find("unique") != std::string::npos;
}

// Inserts a row and returns its id: "RETURNING id" on PostgreSQL, the last row id on SQLite.
// `sql` is the plain INSERT with "?" placeholders; it runs on `on` (the handle or a transaction
// of it), in the dialect of `db`.
Result<std::int64_t> insertReturningID(const DB& db, Executor& on, std::string_view sql,
                                       const Params& params);
inline Result<std::int64_t> insertReturningID(DB& db, std::string_view sql, const Params& params) {
    return insertReturningID(db, db, sql, params);
}

}  // namespace kelvra::db
