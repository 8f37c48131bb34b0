/*
 * Identifies the caller of each request and guards handlers by that identity. requireAuth tries a
 * bearer token first and a session cookie otherwise, then stores a Caller in req.user;
 * requireAdmin, currentUser and sessionUserRow read it from there, so requireAuth must run before
 * them. A bearer token is resolved through the database, while a cookie is verified by signature
 * and expiry and then checked against the user row. Refused requests get a 401 and never reach the
 * next handler.
 */
#include "auth/middleware.h"

#include <memory>

#include "auth/token_use.h"
#include "db/api_tokens.h"
#include "db/users.h"
#include "http/json_response.h"
#include "util/background_work.h"
#include "util/crypto.h"
#include "util/time.h"

namespace kelvra::auth {

namespace {

// Matched exactly, with case and the trailing space: a header starting "bearer " is not taken as a
// token, and the cookie decides.
constexpr std::string_view kBearerPrefix = "Bearer ";

// The identity of a bearer token: the owner as stored now, valid for a day. The last-used time
// is written at most once per token and second, the resolution it is stored in.
std::optional<SessionClaims> claimsForToken(db::DB& db, BackgroundWork& background,
                                            TokenUseSeconds& uses, std::string_view token) {
    // The lookup uses the token's SHA-256 in hex, not the token text. A failed read ends like an
    // unknown token: no claims.
    auto owner = db::GetTokenOwnerByHash(db, crypto::sha256hex(token));
    if (!owner)
        return std::nullopt;
    const std::int64_t now = unixNow();
    // Ten requests with one token in the same second cause one write. It runs in the background,
    // so the request does not wait for it.
    if (uses.firstUseIn(owner->TokenID, now))
        background.spawn([&db, id = owner->TokenID] { db::UpdateTokenLastUsed(db, id); });
    return SessionClaims{owner->UserID, owner->IsAdmin, now + kSessionLifetimeSeconds};
}

// The value of the first cookie with the given name in the Cookie headers.
std::optional<std::string_view> cookieValue(const http::Request& req, std::string_view name) {
    // Looking for "s" in `a=1; s="xy"`: the pair "a=1" does not match, the space before the next
    // pair is dropped, and the quotes come off, giving xy. The result is a view into the header
    // text, not a copy.
    for (std::string_view header : req.headers.values("Cookie")) {
        while (!header.empty()) {
            std::size_t semi = header.find(';');
            std::string_view pair = header.substr(0, semi);
            // Advance before the pair is examined, so the `continue` below moves on; without a
            // semicolon the rest becomes empty and the loop ends.
            header = semi == std::string_view::npos ? std::string_view() : header.substr(semi + 1);
            while (!pair.empty() && pair.front() == ' ')
                pair.remove_prefix(1);
            std::size_t eq = pair.find('=');
            if (eq == std::string_view::npos || pair.substr(0, eq) != name)
                continue;
            std::string_view value = pair.substr(eq + 1);
            while (!value.empty() && value.back() == ' ')
                value.remove_suffix(1);
            // The size check keeps a lone quote from counting as both the opening and the closing
            // one.
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
                value = value.substr(1, value.size() - 2);
            }
            return value;
        }
    }
    return std::nullopt;
}

void unauthorized(http::Response& res) {
    http::writeError(res, "unauthorized", 401);
}

// What requireAuth leaves in the request: the claims, and for a session cookie the user row it
// read to check them.
struct Caller {
    SessionClaims claims;
    std::optional<db::User> row;
};

}  // namespace

// For a cookie that can never work again: the browser drops it instead of sending it with each
// request.
void refuseAndClearSession(http::Response& res, bool secure) {
    clearSession(res, secure);
    unauthorized(res);
}

http::Middleware requireAuth(db::DB& db, BackgroundWork& background, std::string secret,
                             bool secure) {
    // Shared by all handlers this middleware wraps, so the once-per-second rule holds across them
    // and not for each route separately.
    auto uses = std::make_shared<TokenUseSeconds>();
    return [&db, &background, uses, secret = std::move(secret),
            secure](http::Handler next) -> http::Handler {
        return [&db, &background, uses, secret, secure, next = std::move(next)](
                   http::Request& req, http::Response& res) {
            if (auto header = req.headers.get("Authorization");
                header && header->starts_with(kBearerPrefix)) {
                // With a bearer header the token alone decides: a bad one is refused without
                // trying the cookie, and the cookie is not cleared.
                auto claims =
                    claimsForToken(db, background, *uses, header->substr(kBearerPrefix.size()));
                if (!claims)
                    return unauthorized(res);
                req.user = Caller{*claims, std::nullopt};
                return next(req, res);
            }
            auto cookie = cookieValue(req, kSessionCookieName);
            if (!cookie)
                return unauthorized(res);
            auto claims = parseSession(*cookie, secret);
            if (!claims)
                return refuseAndClearSession(res, secure);
            // Reading the row on each request makes a deleted user's cookie stop working at once,
            // though its signature is still good.
            auto owner = db::GetUserByID(db, claims->UserID);
            if (!owner) {
                // A failed read says nothing about the session, which must survive an outage.
                if (!owner.error().isNotFound())
                    return unauthorized(res);
                return refuseAndClearSession(res, secure);
            }
            // Only the expiry comes from the cookie. A cookie signed with "adm" true for a user
            // who has since lost that role gives IsAdmin false. Built before the row is moved from
            // on the next line.
            const SessionClaims checked{owner->ID, owner->IsAdmin, claims->Expires};
            req.user = Caller{checked, std::move(*owner)};
            next(req, res);
        };
    };
}

http::Middleware requireAdmin() {
    return [](http::Handler next) -> http::Handler {
        return [next = std::move(next)](http::Request& req, http::Response& res) {
            // Where requireAuth stored nothing, currentUser gives zero claims, so the request is
            // refused with 403.
            if (!currentUser(req).IsAdmin)
                return http::writeError(res, "forbidden", 403);
            next(req, res);
        };
    };
}

SessionClaims currentUser(const http::Request& req) {
    // The pointer form of any_cast gives nullptr, not an exception, when req.user is empty or
    // holds another type.
    if (const auto* caller = std::any_cast<Caller>(&req.user))
        return caller->claims;
    return {};
}

const db::User* sessionUserRow(const http::Request& req) {
    const auto* caller = std::any_cast<Caller>(&req.user);
    // Points into req.user, so it is valid only while the request keeps this Caller.
    return caller != nullptr && caller->row ? &*caller->row : nullptr;
}

}  // namespace kelvra::auth
