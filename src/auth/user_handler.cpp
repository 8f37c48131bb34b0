/*
 * Serves the listing, creation and deletion of user accounts. Creation checks the fields in order
 * and answers with the first problem found, hashes the password only once they pass, and leaves it
 * to the store to report a taken name. Deletion refuses the caller's own account and the last
 * admin before it touches the row. Both changes are recorded under the acting user's id as
 * background work. No handler here checks that the caller is an admin, so the routes must be
 * restricted before they reach this code.
 */
#include "auth/user_handler.h"

#include "auth/auth_handler.h"
#include "auth/middleware.h"
#include "db/audit_logs.h"
#include "db/storable_text.h"
#include "db/users.h"
#include "json/body.h"
#include "json/respond.h"
#include "util/bcrypt.h"
#include "util/parse_int.h"

namespace kelvra::auth {

namespace {

// The creation answer lists its members alphabetically, unlike the User record.
struct CreatedUser {
    // A reference, so the user must outlive the writing of the answer.
    const db::User& user;
    void toJson(json::Writer& w) const {
        w.beginObject();
        w.member("created_at", user.CreatedAt);
        w.member("id", user.ID);
        w.member("is_admin", user.IsAdmin);
        w.member("username", user.Username);
        w.endObject();
    }
};

}  // namespace

void UserHandler::ListUsers(http::Request&, http::Response& res) {
    auto users = db::ListUsers(db);
    if (!users)
        return json::writeServerError(res, "failed to list users", users.error());
    json::writeJSON(res, *users);
}

void UserHandler::CreateUser(http::Request& req, http::Response& res) {
    std::string username, password;
    bool isAdmin = false;
    json::Fields fields;
    fields.string("username", username);
    fields.string("password", password);
    fields.boolean("is_admin", isAdmin);
    if (!json::decodeBody(req, fields))
        return json::writeError(res, "invalid body", 400);
    if (username.empty())
        return json::writeError(res, "username is required", 400);
    if (username.size() > kMaxUsernameBytes) {
        return json::writeError(res, "username must be 64 characters or fewer", 400);
    }
    if (password.size() < kMinPasswordBytes) {
        return json::writeError(res, "password must be at least 8 characters", 400);
    }
    // Only the username is checked, because the password never reaches the database as text; its
    // hash does.
    if (auto refused = db::unstorableText(db, {{"username", username}}))
        return json::writeError(res, *refused, 400);
    auto hash = bcrypt::hash(password);
    if (!hash)
        return json::writeServerError(res, "failed to hash password", hash.error());
    auto user = db::CreateUser(db, username, *hash, isAdmin);
    if (!user) {
        // The insert itself reports a taken name, with no lookup beforehand, and that case must be
        // told apart from other failures to give 409 instead of a server error.
        if (user.error().isConflict()) {
            return json::writeError(res, "username already exists", 409);
        }
        return json::writeServerError(res, "failed to create user", user.error());
    }
    db::recordAudit(background, db, currentUser(req).UserID, "create_user", "user", user->ID,
                    user->Username);
    json::writeJSONCreated(res, CreatedUser{*user});
}

void UserHandler::DeleteUser(http::Request& req, http::Response& res) {
    auto id = parseDecimal<std::int64_t>(req.param("id"));
    if (!id)
        return json::writeError(res, "invalid id", 400);
    const std::int64_t actor = currentUser(req).UserID;
    if (*id == actor)
        return json::writeError(res, "cannot delete your own account", 400);
    // Read before the deletion because the admin check needs the flag and the audit record needs
    // the username, which is gone with the row.
    auto user = db::GetUserByID(db, *id);
    if (!user) {
        if (user.error().isNotFound())
            return json::writeError(res, "user not found", 404);
        return json::writeServerError(res, "failed to get user", user.error());
    }
    if (user->IsAdmin) {
        auto admins = db::CountAdmins(db);
        if (!admins)
            return json::writeServerError(res, "failed to check admins", admins.error());
        // The count includes the account about to go: with 2 admins one remains, with 1 none
        // would, so that request is refused.
        if (*admins < 2)
            return json::writeError(res, "cannot delete the last admin account", 400);
    }
    if (auto deleted = db::DeleteUser(db, *id); !deleted) {
        return json::writeServerError(res, "failed to delete user", deleted.error());
    }
    db::recordAudit(background, db, actor, "delete_user", "user", *id, user->Username);
    res.writeHeader(204);
}

}  // namespace kelvra::auth
