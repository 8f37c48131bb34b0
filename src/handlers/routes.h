#pragma once
// The API: one object of every endpoint group, and the route table that puts each endpoint at its
// path with its body limit and the kind of work it does. Built once at start; the database,
// limiter, background work and delivery loop of its options must outlive it, and it must outlive
// every handler built from a router it was mounted on. Endpoints are safe to call concurrently.
#include <string>

#include "db/db.h"
#include "handlers/audit.h"
#include "handlers/auth.h"
#include "handlers/completions.h"
#include "handlers/csv.h"
#include "handlers/receipts.h"
#include "handlers/report.h"
#include "handlers/settings.h"
#include "handlers/tasks.h"
#include "handlers/tokens.h"
#include "handlers/users.h"
#include "handlers/webhooks.h"
#include "http/router.h"
#include "ratelimit/rate_limiter.h"
#include "util/background_work.h"
#include "webhooks/delivery.h"

namespace kelvra::handlers {

struct ApiOptions {
    db::DB& db;
    ratelimit::RateLimiter& limiter;     // failed sign-ins and password checks
    BackgroundWork& background;          // audit records, token use, webhook firing
    webhooks::DeliveryLoop& deliveries;  // every webhook delivery
    std::string receiptsDir;
    std::string secret;       // signs session cookies
    bool secure = false;      // cookies marked Secure
    bool trustProxy = false;  // client addresses taken from X-Forwarded-For
};

class Api {
  public:
    explicit Api(const ApiOptions& options);
    Api(const Api&) = delete;
    Api& operator=(const Api&) = delete;

    // Registers every API route on `api`, a router mounted at the API's path prefix.
    void mount(http::Router& api);

  private:
    void mountSignedIn(http::Router& r);

    db::DB& db_;
    BackgroundWork& background_;
    std::string secret_;
    bool secure_;
    AuthHandler auth_;
    UserHandler users_;
    TokenHandler tokens_;
    WebhookHandler webhooks_;
    SettingsHandler settings_;
    TaskHandler tasks_;
    CompletionHandler completions_;
    ReceiptHandler receipts_;
    ReportHandler report_;
    CsvHandler csv_;
    AuditHandler audit_;
};

}  // namespace kelvra::handlers
