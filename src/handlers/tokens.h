#pragma once
// A signed-in user's API tokens: create (the text is shown once), list and revoke. Safe to call
// concurrently.
#include "db/db.h"
#include "http/types.h"
#include "util/background_work.h"

namespace kelvra::handlers {

struct TokenHandler {
    db::DB& db;
    BackgroundWork& background;  // audit records and other work no request waits for

    void ListTokens(http::Request& req, http::Response& res);
    void CreateToken(http::Request& req, http::Response& res);
    void RevokeToken(http::Request& req, http::Response& res);
};

// "kv_" followed by 32 random bytes in base64url without padding.
Result<std::string> newTokenText();

}  // namespace kelvra::handlers
