#include "db/store_util.h"

namespace kelvra::db {

Result<std::int64_t> insertReturningID(const DB& db, Executor& on, std::string_view sql,
                                       const Params& params) {
    if (db.isPostgres()) {
        auto row = on.queryRow(db.q(std::string(sql) + " RETURNING id"), params);
        if (!row)
            return std::unexpected(row.error());
        return row->int64(0);
    }
    auto res = on.exec(sql, params);
    if (!res)
        return std::unexpected(res.error());
    return res->lastInsertId;
}

}  // namespace kelvra::db
