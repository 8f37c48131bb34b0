#pragma once
// What became of a user's task in a month: list a month, toggle done, skip, and edit the amount
// and note. Sends the task events to the user's webhooks. Safe to call concurrently.
#include <string>

#include "db/db.h"
#include "http/types.h"
#include "util/background_work.h"
#include "webhooks/delivery.h"

namespace kelvra::handlers {

struct CompletionHandler {
    db::DB& db;
    BackgroundWork& background;          // audit records and other work no request waits for
    webhooks::DeliveryLoop& deliveries;  // the task events' deliveries
    std::string receiptsDir;             // a receipt of a toggled-off month is removed from here

    void ListCompletions(http::Request& req, http::Response& res);
    void ToggleCompletion(http::Request& req, http::Response& res);
    void SkipCompletion(http::Request& req, http::Response& res);
    void PatchCompletion(http::Request& req, http::Response& res);
};

}  // namespace kelvra::handlers
