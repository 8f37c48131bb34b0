/*
 * Lists, creates and deletes user accounts through the database. Both changing methods check their
 * input first and answer 400 before anything is written, then change the row, then queue an audit
 * record naming the acting user. Deletion also reads the target account, because its role decides
 * whether a further check applies.
 */
#include "handlers/users.h"

#include "auth/middleware.h"
#include "db/audit_logs.h"
#include "db/storable_text.h"
#include "db/users.h"
#include "handlers/account_rules.h"
#include "handlers/json_shapes.h"
#include "http/json_body.h"
#include "http/json_response.h"
#include "util/bcrypt.h"
#include "util/parse_int.h"

namespace kelvra::handlers {

using auth::currentUser;

void UserHandler::ListUsers(http::Request&, http::Response& res) {
    auto users = db::ListUsers(db);
    if (!users)
        return http::writeServerError(res, "failed to list users", users.error());
    http::writeJSON(res, *users);
}

void UserHandler::CreateUser(http::Request& req, http::Response& res) {
    std::string username, password;
    // Starts as false so that an account becomes an administrator only when decoding the body sets
    // it.
    bool isAdmin = false;
    json::Fields fields;
    fields.string("username", username);
    fields.string("password", password);
    fields.boolean("is_admin", isAdmin);
    if (!http::decodeBody(req, fields))
        return http::writeError(res, "invalid body", 400);
    // These checks all come before the hash: bcrypt is slow by design, and a request that will be
    // refused should not pay for it.
    if (username.empty())
        return http::writeError(res, "username is required", 400);
    if (username.size() > kMaxUsernameBytes) {
        return http::writeError(res, "username must be 64 characters or fewer", 400);
    }
    if (password.size() < kMinPasswordBytes) {
        return http::writeError(res, "password must be at least 8 characters", 400);
    }
    if (auto refused = db::unstorableText(db, {{"username", username}}))
        return http::writeError(res, *refused, 400);
    auto hash = bcrypt::hash(password);
    if (!hash)
        return http::writeServerError(res, "failed to hash password", hash.error());
    // Receives the bcrypt hash; the password itself is never passed to the database.
    auto user = db::CreateUser(db, username, *hash, isAdmin);
    if (!user) {
        // No lookup of the name precedes the insert. A conflict reported by the insert is taken to
        // mean the username is in use, and must be caught before the general 500 below.
        if (user.error().isConflict()) {
            return http::writeError(res, "username already exists", 409);
        }
        return http::writeServerError(res, "failed to create user", user.error());
    }
    db::recordAudit(background, db, currentUser(req).UserID, "create_user", "user", user->ID,
                    user->Username);
    http::writeJSONCreated(res, CreatedUser{*user});
}

void UserHandler::DeleteUser(http::Request& req, http::Response& res) {
    auto id = parseDecimal<std::int64_t>(req.param("id"));
    if (!id)
        return http::writeError(res, "invalid id", 400);
    const std::int64_t actor = currentUser(req).UserID;
    // Compared before any database read, so it holds for every account whatever its role.
    if (*id == actor)
        return http::writeError(res, "cannot delete your own account", 400);
    // Read before the delete because two later steps need the row: IsAdmin decides whether
    // administrators are counted, and Username goes into the audit record once the account is
    // gone.
    auto user = db::GetUserByID(db, *id);
    if (!user) {
        if (user.error().isNotFound())
            return http::writeError(res, "user not found", 404);
        return http::writeServerError(res, "failed to get user", user.error());
    }
    if (user->IsAdmin) {
        auto admins = db::CountAdmins(db);
        if (!admins)
            return http::writeServerError(res, "failed to check admins", admins.error());
        // The count still includes the account to be deleted: with 1 it is the only administrator,
        // with 2 another one remains.
        if (*admins < 2)
            return http::writeError(res, "cannot delete the last admin account", 400);
    }
    if (auto deleted = db::DeleteUser(db, *id); !deleted) {
        return http::writeServerError(res, "failed to delete user", deleted.error());
    }
    db::recordAudit(background, db, actor, "delete_user", "user", *id, user->Username);
    res.writeHeader(204);
}

}  // namespace kelvra::handlers
