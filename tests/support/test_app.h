#pragma once
// The whole service, built by its composition root, on a fresh test database, served on a free
// port of 127.0.0.1, with shortcuts to make users and sign them in. One per test.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "app/service.h"
#include "auth/session_token.h"
#include "db/db.h"
#include "db/users.h"
#include "ratelimit/rate_limiter.h"
#include "support/http_client.h"
#include "support/test_db.h"

namespace kelvra::test {

// A clock tests move by hand.
class ManualClock {
  public:
    std::chrono::steady_clock::time_point now() const { return now_; }
    void advance(std::chrono::nanoseconds by) { now_ += by; }
    ratelimit::Clock function() {
        return [this] { return now_; };
    }

  private:
    std::chrono::steady_clock::time_point now_ = std::chrono::steady_clock::now();
};

struct AppOptions {
    bool secure = false;
    bool trustProxy = false;
    std::string secret = "test-session-secret";
    ratelimit::Clock clock;  // the limiter's clock; the real one when empty
};

class TestApp {
  public:
    explicit TestApp(AppOptions options = {});
    ~TestApp();
    TestApp(const TestApp&) = delete;
    TestApp& operator=(const TestApp&) = delete;

    db::DB& db() { return *db_; }
    unsigned short port() const;
    const std::string& secret() const { return options_.secret; }
    const std::filesystem::path& dataDir() const { return dataDir_; }
    std::string receiptsDir() const { return (dataDir_ / "receipts").string(); }

    // One request on a fresh connection.
    HttpResponse call(std::string_view method, std::string_view target, std::string_view body = {},
                      const HeaderList& headers = {});

    // A user stored directly (with a cheap password hash), ready to use.
    db::User createUser(const std::string& name, bool admin = false,
                        const std::string& password = "password123");
    // The Cookie header of a valid session of the user.
    HeaderList as(const db::User& user);

    BackgroundWork& background() { return service_->background(); }
    webhooks::DeliveryLoop& deliveries() { return service_->deliveries(); }
    // Waits for the background work started so far (audit records, token last-used, webhooks).
    void settle();
    // Stops the service as the process would, every thread joined; the database stays open.
    void stopService() { service_->stop(); }

  private:
    AppOptions options_;
    testing::TestDatabase database_;
    std::filesystem::path dataDir_;
    std::unique_ptr<db::DB> db_;
    std::unique_ptr<app::Service> service_;
};

}  // namespace kelvra::test
