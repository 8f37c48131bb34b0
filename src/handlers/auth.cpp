/*
 * Creates the first account, signs users in and out, tells who is signed in and changes passwords.
 * Setup, Login and ChangePassword ask the rate limiter before they read the body, and the last two
 * also report the outcome to it under the client's address. Setup and Login end alike: claims made
 * from the user's row become the session, then the identity is answered. Me and ChangePassword
 * start from the session's user and clear the session when that user cannot be loaded.
 */
#include "handlers/auth.h"

#include "auth/middleware.h"
#include "auth/session_token.h"
#include "db/audit_logs.h"
#include "db/migrate.h"
#include "db/storable_text.h"
#include "db/users.h"
#include "handlers/account_rules.h"
#include "handlers/body_limits.h"
#include "handlers/json_shapes.h"
#include "http/json_body.h"
#include "http/json_response.h"
#include "json/decode.h"
#include "ratelimit/client_ip.h"
#include "util/bcrypt.h"
#include "util/time.h"

namespace kelvra::handlers {

using auth::currentUser;

namespace {

// Longer names or passwords are refused at sign-in without a lookup.
constexpr std::size_t kMaxCredentialBytes = 200;

struct Credentials {
    std::string username;
    std::string password;
};

// Only a prefix of the body is decoded (see kDecodedPrefixBytes).
bool decodeCapped(http::Request& req, const json::Fields& fields) {
    auto body = http::readBodyPrefix(req, kDecodedPrefixBytes);
    return body && json::decodeObject(*body, fields);
}

bool decodeCredentials(http::Request& req, Credentials& creds) {
    json::Fields fields;
    fields.string("username", creds.username);
    fields.string("password", creds.password);
    return decodeCapped(req, fields);
}

auth::SessionClaims claimsFor(const db::User& user) {
    // The expiry is a fixed moment counted from this call, so each new sign-in starts a full
    // lifetime.
    return {user.ID, user.IsAdmin, unixNow() + auth::kSessionLifetimeSeconds};
}

}  // namespace

void AuthHandler::SetupStatus(http::Request&, http::Response& res) {
    auto count = db::CountUsers(db);
    if (!count)
        return http::writeServerError(res, "failed to check setup status", count.error());
    http::writeJSON(res, SetupState{*count == 0});
}

void AuthHandler::Setup(http::Request& req, http::Response& res) {
    // Setup only asks the limiter; unlike Login it reports neither failure nor success.
    if (!rl.allow(ratelimit::clientIP(req, trustProxy))) {
        return http::writeError(res, ratelimit::kTooManyRequests, 429);
    }
    auto count = db::CountUsers(db);
    if (!count)
        return http::writeServerError(res, "failed to check setup status", count.error());
    // This check comes before the body is read, so once an account exists even a malformed body
    // gets the 409 and not a 400.
    if (*count > 0)
        return http::writeError(res, "already set up", 409);

    Credentials creds;
    if (!decodeCredentials(req, creds))
        return http::writeError(res, "invalid body", 400);
    if (creds.username.empty())
        return http::writeError(res, "username is required", 400);
    // size() counts bytes, not letters: 33 letters of two bytes each make 66 and are refused, 32
    // make 64 and pass.
    if (creds.username.size() > kMaxUsernameBytes) {
        return http::writeError(res, "username must be 64 characters or fewer", 400);
    }
    if (creds.password.size() < kMinPasswordBytes) {
        return http::writeError(res, "password must be at least 8 characters", 400);
    }
    // Runs before the hashing below, so a name the database cannot take does not cost a bcrypt
    // hash.
    if (auto refused = db::unstorableText(db, {{"username", creds.username}}))
        return http::writeError(res, *refused, 400);
    auto hash = bcrypt::hash(creds.password);
    if (!hash)
        return http::writeServerError(res, "failed to hash password", hash.error());
    auto user = db::CreateUser(db, creds.username, *hash, true);
    if (!user) {
        // The count above was 0, so a conflict means that another request has created an account
        // since; it gets the same answer as that check.
        if (user.error().isConflict())
            return http::writeError(res, "already set up", 409);
        return http::writeServerError(res, "failed to create admin user", user.error());
    }
    // Settings stored before accounts existed go to the first account; a failure here leaves
    // them where they are and must not undo the new account.
    (void)db::MigrateSettingsToUserScoped(db, user->ID);
    // The session travels in a response header, so it has to be set before the body is written.
    auth::setSession(res, claimsFor(*user), secret, secure);
    http::writeJSONCreated(res, Identity{*user});
}

void AuthHandler::Login(http::Request& req, http::Response& res) {
    const std::string ip = ratelimit::clientIP(req, trustProxy);
    // A blocked address is turned away before the body is read and before any bcrypt work.
    if (!rl.allow(ip))
        return http::writeError(res, ratelimit::kTooManyFailedAttempts, 429);

    Credentials creds;
    if (!decodeCredentials(req, creds))
        return http::writeError(res, "invalid body", 400);
    // Incomplete input is answered with 400 and does not count as a failed attempt.
    if (creds.username.empty() || creds.password.empty()) {
        return http::writeError(res, "username and password required", 400);
    }
    // An overlong credential, an unknown name and a wrong password all end here, with one status
    // and one text, and each counts against the address. A new reason to refuse should use it too,
    // or the answer would give away which check failed.
    auto refuse = [&] {
        rl.recordFailure(ip);
        http::writeError(res, "invalid credentials", 401);
    };
    // Every refusal costs one bcrypt comparison, so timing tells nothing about the account.
    if (creds.username.size() > kMaxCredentialBytes ||
        creds.password.size() > kMaxCredentialBytes) {
        (void)bcrypt::verify("x", bcrypt::dummyHash());
        return refuse();
    }
    auto user = db::GetUserByUsername(db, creds.username);
    if (!user) {
        (void)bcrypt::verify(creds.password, bcrypt::dummyHash());
        return refuse();
    }
    if (!bcrypt::verify(creds.password, user->PasswordHash))
        return refuse();

    // Reported only once the password has matched; knowing an existing name is not enough.
    rl.recordSuccess(ip);
    auth::setSession(res, claimsFor(*user), secret, secure);
    http::writeJSON(res, Identity{*user});
}

void AuthHandler::Logout(http::Request&, http::Response& res) {
    // Nothing is read from the request, so signing out without a session gets the same 204.
    auth::clearSession(res, secure);
    res.writeHeader(204);
}

void AuthHandler::Me(http::Request& req, http::Response& res) {
    // A session cookie's row was read a moment ago, in this request, to check the cookie.
    if (const db::User* row = auth::sessionUserRow(req))
        return http::writeJSON(res, Identity{*row});
    // Reached when the request carries no such row, so the user is looked up by the ID the request
    // was authenticated with.
    auto user = db::GetUserByID(db, currentUser(req).UserID);
    if (!user)
        return auth::refuseAndClearSession(res, secure);
    http::writeJSON(res, Identity{*user});
}

void AuthHandler::ChangePassword(http::Request& req, http::Response& res) {
    const std::string ip = ratelimit::clientIP(req, trustProxy);
    // This is the limiter and the key Login uses, so wrong current passwords here and failed
    // sign-ins from the same address are recorded together.
    if (!rl.allow(ip))
        return http::writeError(res, ratelimit::kTooManyFailedAttempts, 429);

    std::string currentPassword, newPassword;
    json::Fields fields;
    fields.string("current_password", currentPassword);
    fields.string("new_password", newPassword);
    if (!decodeCapped(req, fields)) {
        return http::writeError(res, "invalid body", 400);
    }
    // Checked before the lookup and the bcrypt comparison; a short new password is no guess at the
    // current one and is not recorded as a failure.
    if (newPassword.size() < kMinPasswordBytes) {
        return http::writeError(res, "new password must be at least 8 characters", 400);
    }
    auto user = db::GetUserByID(db, currentUser(req).UserID);
    if (!user)
        return auth::refuseAndClearSession(res, secure);
    if (!bcrypt::verify(currentPassword, user->PasswordHash)) {
        rl.recordFailure(ip);
        // The session is left alone, so a mistyped current password does not sign the user out.
        return http::writeError(res, "current password is incorrect", 400);
    }
    // The current password is proven at this point, so a hashing or storage error further down
    // does not count against the address.
    rl.recordSuccess(ip);
    auto hash = bcrypt::hash(newPassword);
    if (!hash)
        return http::writeServerError(res, "failed to hash password", hash.error());
    if (auto stored = db::UpdateUserPassword(db, user->ID, *hash); !stored) {
        return http::writeServerError(res, "failed to update password", stored.error());
    }
    // Queued only after the new hash is stored, so a failed change leaves no record of a change.
    db::recordAudit(background, db, user->ID, "change_password", "user", user->ID, user->Username);
    res.writeHeader(204);
}

}  // namespace kelvra::handlers
