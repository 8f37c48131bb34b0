#pragma once
// First setup, sign-in, sign-out, "who am I" and password change. One instance per process;
// the methods are safe to call concurrently.
#include <string>

#include "db/db.h"
#include "http/types.h"
#include "ratelimit/rate_limiter.h"
#include "util/background_work.h"

namespace kelvra::handlers {

struct AuthHandler {
    db::DB& db;
    BackgroundWork& background;  // audit records and other work no request waits for
    std::string secret;
    bool secure = false;
    bool trustProxy = false;
    ratelimit::RateLimiter& rl;

    void SetupStatus(http::Request& req, http::Response& res);
    void Setup(http::Request& req, http::Response& res);
    void Login(http::Request& req, http::Response& res);
    void Logout(http::Request& req, http::Response& res);
    void Me(http::Request& req, http::Response& res);
    void ChangePassword(http::Request& req, http::Response& res);
};

}  // namespace kelvra::handlers
