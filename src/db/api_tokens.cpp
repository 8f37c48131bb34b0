/*
 * Stores, finds and deletes API token rows. Reads of whole tokens share one column list and one
 * row scanner, while the lookup by digest has its own query that joins the owner's id and admin
 * flag. The functions return database errors to the caller, except for the last-used update, which
 * has no result to return them in.
 */
#include "db/api_tokens.h"

#include <string_view>

#include "db/store_util.h"
#include "util/log.h"
#include "util/time.h"

namespace kelvra::db {

namespace {

// scanToken reads these columns by position, so a change of order or number here must be made
// there too. The digest is left out, so no APIToken carries it.
constexpr std::string_view kTokenColumns =
    "SELECT id, user_id, name, created_at, last_used_at FROM api_tokens";

APIToken scanToken(const Row& row) {
    return APIToken{row.int64(0), row.int64(1), row.text(2), row.text(3), row.text(4)};
}

Result<APIToken> queryToken(DB& db, std::string_view where, const Params& params) {
    auto row = db.queryRow(db.q(std::string(kTokenColumns) + std::string(where)), params);
    if (!row)
        return std::unexpected(row.error());
    return scanToken(*row);
}

}  // namespace

Result<APIToken> CreateToken(DB& db, std::int64_t userId, const std::string& name,
                             const std::string& digest) {
    auto id =
        insertReturningID(db, "INSERT INTO api_tokens (user_id, name, token_hash) VALUES (?, ?, ?)",
                          {userId, name, digest});
    if (!id)
        return std::unexpected(id.error());
    // The insert sets only three columns; reading the row back supplies the others, such as the
    // creation time, as the database holds them.
    return getTokenByID(db, *id);
}

Result<APIToken> getTokenByID(DB& db, std::int64_t id) {
    return queryToken(db, " WHERE id = ?", {id});
}

Result<TokenOwner> GetTokenOwnerByHash(DB& db, const std::string& digest) {
    auto row = db.queryRow(db.q("SELECT api_tokens.id, users.id, users.is_admin FROM api_tokens "
                                "JOIN users ON users.id = api_tokens.user_id "
                                "WHERE api_tokens.token_hash = ?"),
                           {digest});
    if (!row)
        return std::unexpected(row.error());
    return TokenOwner{row->int64(0), row->int64(1), row->int64(2) != 0};
}

Result<std::vector<APIToken>> ListTokens(DB& db, std::int64_t userId) {
    auto rows = db.query(
        db.q(std::string(kTokenColumns) + " WHERE user_id = ? ORDER BY created_at DESC"), {userId});
    if (!rows)
        return std::unexpected(rows.error());
    std::vector<APIToken> tokens;
    tokens.reserve(rows->size());
    for (const Row& row : *rows)
        tokens.push_back(scanToken(row));
    return tokens;
}

Status RevokeToken(DB& db, std::int64_t id, std::int64_t userId) {
    // Matching the owner in the DELETE itself makes the ownership check and the removal one step.
    // A foreign id deletes 0 rows, which is reported below as not found.
    auto res = db.exec(db.q("DELETE FROM api_tokens WHERE id = ? AND user_id = ?"), {id, userId});
    if (!res)
        return std::unexpected(res.error());
    if (res->rowsAffected == 0)
        return notFound();
    return {};
}

void UpdateTokenLastUsed(DB& db, std::int64_t id) {
    auto res =
        db.exec(db.q("UPDATE api_tokens SET last_used_at = ? WHERE id = ?"), {utcNowText(), id});
    if (!res) {
        log::line("UpdateTokenLastUsed(" + std::to_string(id) + "): " + res.error().message);
    }
}

}  // namespace kelvra::db
