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

Result<std::vector<std::string>> firstColumnTexts(Result<std::vector<Row>> rows) {
    if (!rows)
        return std::unexpected(rows.error());
    std::vector<std::string> texts;
    texts.reserve(rows->size());
    for (const Row& row : *rows)
        texts.push_back(row.text(0));
    return texts;
}

Status lockRow(const DB& db, Tx& tx, std::string_view table, std::int64_t id) {
    std::string sql = "SELECT id FROM " + std::string(table) + " WHERE id = ?";
    // NO KEY UPDATE conflicts with itself but not with the key-share locks that inserts of rows
    // referring to this one take, so those inserts need not wait.
    if (db.isPostgres())
        sql += " FOR NO KEY UPDATE";
    auto row = tx.queryRow(db.q(sql), {id});
    if (!row)
        return std::unexpected(row.error());
    return {};
}

}  // namespace kelvra::db
