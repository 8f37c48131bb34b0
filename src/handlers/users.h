#pragma once
// User administration for administrators: list, create and delete accounts. Safe to call
// concurrently.
#include "db/db.h"
#include "http/types.h"
#include "util/background_work.h"

namespace kelvra::handlers {

struct UserHandler {
    db::DB& db;
    BackgroundWork& background;  // audit records and other work no request waits for

    void ListUsers(http::Request& req, http::Response& res);
    void CreateUser(http::Request& req, http::Response& res);
    void DeleteUser(http::Request& req, http::Response& res);
};

}  // namespace kelvra::handlers
