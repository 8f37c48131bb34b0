#pragma once
// A signed-in user's webhook subscriptions: list, create, delete and test. Safe to call
// concurrently.
#include "db/db.h"
#include "http/types.h"
#include "util/background_work.h"
#include "webhooks/delivery.h"

namespace kelvra::handlers {

struct WebhookHandler {
    db::DB& db;
    BackgroundWork& background;          // audit records and other work no request waits for
    webhooks::DeliveryLoop& deliveries;  // test deliveries, which the request awaits

    void ListWebhooks(http::Request& req, http::Response& res);
    void CreateWebhook(http::Request& req, http::Response& res);
    void DeleteWebhook(http::Request& req, http::Response& res);
    void TestWebhook(http::Request& req, http::Response& res);
};

}  // namespace kelvra::handlers
