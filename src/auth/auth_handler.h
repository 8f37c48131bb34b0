#pragma once
// First setup, sign-in, sign-out, "who am I" and password change. One instance per process;
// the methods are safe to call concurrently.
#include <string>

#include "db/db.h"
#include "http/types.h"
#include "ratelimit/rate_limiter.h"
#include "util/background_work.h"

namespace kelvra::auth {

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

// Sign-in bodies are decoded from their first this many bytes: a JSON object that does not end
// within them fails.
inline constexpr std::size_t kAuthBodyLimit = 4096;
inline constexpr std::size_t kMaxUsernameBytes = 64;
inline constexpr std::size_t kMinPasswordBytes = 8;

}  // namespace kelvra::auth
