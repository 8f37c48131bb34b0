/*
 * Reads and writes the users table. Single users and lists both go through queryUsers, which
 * adapts the placeholders, runs the query and builds each User from its row; queryUser adds the
 * condition and turns an empty result into not-found. The counts take a shorter path through
 * count, and creating a user ends by reading the new row back.
 */
#include "db/users.h"

#include "db/store_util.h"

namespace kelvra::db {

namespace {

// scanUser reads these columns by position, so the order here and there must match.
constexpr std::string_view kUserColumns =
    "SELECT id, username, password_hash, is_admin, created_at FROM users";

User scanUser(const RowView& row) {
    return User{row.int64(0), std::string(row.text(1)), std::string(row.text(2)), row.int64(3) != 0,
                std::string(row.text(4))};
}

// Every user a query of the user columns selects, read straight from its rows.
Result<std::vector<User>> queryUsers(DB& db, const std::string& sql, const Params& params) {
    std::vector<User> users;
    auto read = db.forEachRow(db.q(sql), params,
                              [&users](const RowView& row) { users.push_back(scanUser(row)); });
    if (!read)
        return std::unexpected(std::move(read.error()));
    return users;
}

// The one user such a query selects; every request's authentication reads its user this way.
Result<User> queryUser(DB& db, std::string_view where, const Params& params) {
    // The condition is appended as it stands, so it must begin with a space.
    auto users = queryUsers(db, std::string(kUserColumns).append(where), params);
    if (!users)
        return std::unexpected(users.error());
    if (users->empty())
        return notFound();
    return std::move(users->front());
}

Result<std::int64_t> count(DB& db, std::string_view sql) {
    // The text is not passed through db.q, so it should hold no placeholders. COUNT gives one row
    // even for an empty table, with 0 in it.
    auto row = db.queryRow(sql);
    if (!row)
        return std::unexpected(row.error());
    return row->int64(0);
}

}  // namespace

Result<std::int64_t> CountUsers(DB& db) {
    return count(db, "SELECT COUNT(*) FROM users");
}

Result<std::int64_t> CountAdmins(DB& db) {
    return count(db, "SELECT COUNT(*) FROM users WHERE is_admin = 1");
}

Result<User> CreateUser(DB& db, const std::string& username, const std::string& passwordHash,
                        bool isAdmin) {
    // The flag is written as the integer 1 or 0 because the admin queries compare is_admin with 1.
    auto id = insertReturningID(
        db, "INSERT INTO users (username, password_hash, is_admin) VALUES (?, ?, ?)",
        {username, passwordHash, std::int64_t{isAdmin ? 1 : 0}});
    if (!id)
        return std::unexpected(id.error());
    return GetUserByID(db, *id);
}

Result<User> GetUserByID(DB& db, std::int64_t id) {
    return queryUser(db, " WHERE id = ?", {id});
}

Result<User> GetUserByUsername(DB& db, const std::string& username) {
    return queryUser(db, " WHERE username = ?", {username});
}

// Among several admins the lowest id wins; with none the result is not-found.
Result<User> GetFirstAdmin(DB& db) {
    return queryUser(db, " WHERE is_admin = 1 ORDER BY id ASC LIMIT 1", {});
}

Result<std::vector<User>> ListUsers(DB& db) {
    return queryUsers(db, std::string(kUserColumns) + " ORDER BY created_at ASC", {});
}

Status DeleteUser(DB& db, std::int64_t id) {
    auto deleted = db.exec(db.q("DELETE FROM users WHERE id = ?"), {id});
    // Here a foreign-key refusal means rows (tasks) still name the user, not that a row is gone.
    if (!deleted && deleted.error().isMissingReference())
        return fail(deleted.error().message);
    return statusOf(deleted);
}

Status UpdateUserPassword(DB& db, std::int64_t userId, const std::string& passwordHash) {
    return statusOf(
        db.exec(db.q("UPDATE users SET password_hash = ? WHERE id = ?"), {passwordHash, userId}));
}

Status AssignOrphanedTasks(DB& db, std::int64_t adminId) {
    // A NULL owner matches no user_id = ? condition, so such tasks appear in no user's list until
    // this runs. Tasks that have an owner are left alone, so a second run changes nothing more.
    return statusOf(db.exec(db.q("UPDATE tasks SET user_id = ? WHERE user_id IS NULL"), {adminId}));
}

}  // namespace kelvra::db
