#pragma once
// Assembly of the whole service into one HTTP handler: the outer middleware, the API route table
// mounted at /api and /api/v1, and the built-in client for every other path. Built once at start;
// the records, the database and the background work must outlive the returned handler.
#include <string>

#include "auth/auth_handler.h"
#include "auth/token_handler.h"
#include "auth/user_handler.h"
#include "handlers/handler.h"
#include "http/router.h"
#include "http/types.h"
#include "util/background_work.h"
#include "webhooks/webhook_handler.h"

namespace kelvra::app {

struct Handlers {
    handlers::Handler& handler;
    auth::AuthHandler& auth;
    auth::UserHandler& users;
    auth::TokenHandler& tokens;
    webhooks::WebhookHandler& webhooks;
};

struct RouterOptions {
    db::DB& db;
    BackgroundWork& background;
    std::string secret;
    bool secure = false;
};

http::Handler buildRouter(const Handlers& h, const RouterOptions& options);

// Registers the settings, task, receipt, report, completion, export and import routes.
void mountAPI(http::Router& r, handlers::Handler& h);

}  // namespace kelvra::app
