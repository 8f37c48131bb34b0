#pragma once
// Store operations on the users table. Errors of the database layer are returned unchanged;
// single-row reads that find nothing return the not-found error.
#include <cstdint>
#include <string>
#include <vector>

#include "db/db.h"

namespace kelvra::db {

struct User {
    std::int64_t ID = 0;
    std::string Username;
    std::string PasswordHash;  // never serialised
    bool IsAdmin = false;
    std::string CreatedAt;
};

Result<std::int64_t> CountUsers(DB& db);
Result<std::int64_t> CountAdmins(DB& db);
Result<User> CreateUser(DB& db, const std::string& username, const std::string& passwordHash,
                        bool isAdmin);
Result<User> GetUserByID(DB& db, std::int64_t id);
Result<User> GetUserByUsername(DB& db, const std::string& username);
Result<User> GetFirstAdmin(DB& db);
Result<std::vector<User>> ListUsers(DB& db);
// Fails (not as a missing reference) while tasks still name the user.
Status DeleteUser(DB& db, std::int64_t id);
Status UpdateUserPassword(DB& db, std::int64_t userId, const std::string& passwordHash);
Status AssignOrphanedTasks(DB& db, std::int64_t adminId);

}  // namespace kelvra::db
