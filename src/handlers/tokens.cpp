/*
 * Turns requests about API tokens into database calls made with the current user's ID, and maps
 * each failure to an HTTP status. Creation draws random text, gives the database call only its
 * SHA-256 hex digest, and returns the text itself in the 201 answer. Creating and revoking queue
 * an audit record once the database call has succeeded, just before the answer is written.
 */
#include "handlers/tokens.h"

#include "auth/middleware.h"
#include "db/api_tokens.h"
#include "db/audit_logs.h"
#include "db/storable_text.h"
#include "handlers/json_shapes.h"
#include "http/json_body.h"
#include "http/json_response.h"
#include "util/crypto.h"
#include "util/parse_int.h"

namespace kelvra::handlers {

using auth::currentUser;

namespace {

constexpr std::size_t kMaxTokenNameBytes = 100;
constexpr std::size_t kTokenRandomBytes = 32;

}  // namespace

Result<std::string> newTokenText() {
    auto bytes = crypto::randomBytes(kTokenRandomBytes);
    if (!bytes)
        return std::unexpected(bytes.error());
    // 32 bytes are 256 bits, which unpadded base64url writes as 43 characters, so the whole text
    // is 46 characters long.
    return "kv_" + crypto::base64UrlEncode(*bytes);
}

void TokenHandler::ListTokens(http::Request& req, http::Response& res) {
    auto tokens = db::ListTokens(db, currentUser(req).UserID);
    if (!tokens)
        return http::writeServerError(res, "failed to list tokens", tokens.error());
    http::writeJSON(res, *tokens);
}

void TokenHandler::CreateToken(http::Request& req, http::Response& res) {
    std::string name;
    json::Fields fields;
    fields.string("name", name);
    if (!http::decodeBody(req, fields))
        return http::writeError(res, "invalid body", 400);
    if (name.size() > kMaxTokenNameBytes) {
        return http::writeError(res, "token name must be 100 characters or fewer", 400);
    }
    // A refusal carries its own message, which becomes the 400 answer. Checking here means no
    // token is generated for a name that is refused.
    if (auto refused = db::unstorableText(db, {{"name", name}}))
        return http::writeError(res, *refused, 400);
    auto text = newTokenText();
    if (!text)
        return http::writeServerError(res, "failed to generate token", text.error());
    const std::int64_t owner = currentUser(req).UserID;
    // The digest goes to the database, not the text, so the answer below is the one place where
    // the text leaves this method.
    auto token = db::CreateToken(db, owner, name, crypto::sha256hex(*text));
    if (!token)
        return http::writeServerError(res, "failed to create token", token.error());
    db::recordAudit(background, db, owner, "create_token", "token", token->ID, name);
    http::writeJSONCreated(res, CreatedToken{*text, *token});
}

void TokenHandler::RevokeToken(http::Request& req, http::Response& res) {
    auto id = parseDecimal<std::int64_t>(req.param("id"));
    if (!id)
        return http::writeError(res, "invalid id", 400);
    const std::int64_t owner = currentUser(req).UserID;
    // Not found is the caller's mistake and must be sorted out before writeServerError, which
    // would log it and answer 500.
    if (auto revoked = db::RevokeToken(db, *id, owner); !revoked) {
        if (revoked.error().isNotFound())
            return http::writeError(res, "token not found", 404);
        return http::writeServerError(res, "failed to revoke token", revoked.error());
    }
    // The last argument, the name when a token is created, is empty here because the revoked
    // token's name is never loaded.
    db::recordAudit(background, db, owner, "revoke_token", "token", *id, "");
    res.writeHeader(204);
}

}  // namespace kelvra::handlers
