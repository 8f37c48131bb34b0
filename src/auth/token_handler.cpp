/*
 * Serves the listing, creation and revocation of the current user's API tokens. Each handler takes
 * the owner from the request's current user, not from the body or the path, so the store calls
 * stay within that user's tokens. Creation hands the store only the SHA-256 digest, which makes
 * its answer the one place where the token text is shown. After a successful change the audit
 * record is started as background work, and its outcome does not affect the response.
 */
#include "auth/token_handler.h"

#include "auth/middleware.h"
#include "db/api_tokens.h"
#include "db/audit_logs.h"
#include "db/storable_text.h"
#include "json/body.h"
#include "json/respond.h"
#include "util/crypto.h"
#include "util/parse_int.h"

namespace kelvra::auth {

namespace {

constexpr std::size_t kMaxTokenNameBytes = 100;
constexpr std::size_t kTokenRandomBytes = 32;

// Holds references only, so it must be written out while the text and the token it was built from
// still exist.
struct CreatedToken {
    const std::string& plaintext;
    const db::APIToken& token;
    void toJson(json::Writer& w) const {
        w.beginObject();
        w.member("plaintext", plaintext);
        w.key("token");
        token.toJson(w);
        w.endObject();
    }
};

}  // namespace

Result<std::string> newTokenText() {
    auto bytes = crypto::randomBytes(kTokenRandomBytes);
    if (!bytes)
        return std::unexpected(bytes.error());
    return "kv_" + crypto::base64UrlEncode(*bytes);
}

void TokenHandler::ListTokens(http::Request& req, http::Response& res) {
    auto tokens = db::ListTokens(db, currentUser(req).UserID);
    if (!tokens)
        return json::writeServerError(res, "failed to list tokens", tokens.error());
    json::writeJSON(res, *tokens);
}

void TokenHandler::CreateToken(http::Request& req, http::Response& res) {
    std::string name;
    json::Fields fields;
    fields.string("name", name);
    if (!json::decodeBody(req, fields))
        return json::writeError(res, "invalid body", 400);
    if (name.size() > kMaxTokenNameBytes) {
        return json::writeError(res, "token name must be 100 characters or fewer", 400);
    }
    if (auto refused = db::unstorableText(db, {{"name", name}}))
        return json::writeError(res, *refused, 400);
    auto text = newTokenText();
    if (!text)
        return json::writeServerError(res, "failed to generate token", text.error());
    const std::int64_t owner = currentUser(req).UserID;
    // The row gets the digest alone, so a lost token text cannot be read back later, only replaced
    // by a new token.
    auto token = db::CreateToken(db, owner, name, crypto::sha256hex(*text));
    if (!token)
        return json::writeServerError(res, "failed to create token", token.error());
    db::recordAudit(background, db, owner, "create_token", "token", token->ID, name);
    json::writeJSONCreated(res, CreatedToken{*text, *token});
}

void TokenHandler::RevokeToken(http::Request& req, http::Response& res) {
    auto id = parseDecimal<std::int64_t>(req.param("id"));
    if (!id)
        return json::writeError(res, "invalid id", 400);
    const std::int64_t owner = currentUser(req).UserID;
    // The store matches id and owner together, so another user's token gives the same 404 as an id
    // that does not exist.
    if (auto revoked = db::RevokeToken(db, *id, owner); !revoked) {
        if (revoked.error().isNotFound())
            return json::writeError(res, "token not found", 404);
        return json::writeServerError(res, "failed to revoke token", revoked.error());
    }
    db::recordAudit(background, db, owner, "revoke_token", "token", *id, "");
    res.writeHeader(204);
}

}  // namespace kelvra::auth
