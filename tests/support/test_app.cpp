#include "support/test_app.h"

#include <stdexcept>

#include "app/router.h"
#include "util/bcrypt.h"
#include "util/detached.h"
#include "util/time.h"

namespace kelvra::test {

struct TestApp::Parts {
    BackgroundContext background;
    std::unique_ptr<ratelimit::RateLimiter> limiter;
    std::unique_ptr<handlers::Api> api;
    std::unique_ptr<TestServer> server;
};

TestApp::TestApp(AppOptions options)
    : options_(std::move(options)),
      database_(testing::makeTestDatabase()),
      dataDir_(std::filesystem::temp_directory_path() /
               ("kelvra-app-" + std::to_string(::getpid()) + "-" +
                std::to_string(reinterpret_cast<std::uintptr_t>(this)))),
      db_(testing::openMigrated(database_)),
      parts_(std::make_unique<Parts>()) {
    std::filesystem::create_directories(dataDir_ / "receipts");
    if (!bcrypt::initDummyHash())
        throw std::runtime_error("bcrypt init failed");
    Parts& p = *parts_;
    p.limiter = options_.clock
                    ? std::make_unique<ratelimit::RateLimiter>(p.background, options_.clock)
                    : ratelimit::newRateLimiter(p.background);
    p.api =
        std::make_unique<handlers::Api>(handlers::ApiOptions{.db = *db_,
                                                             .limiter = *p.limiter,
                                                             .receiptsDir = receiptsDir(),
                                                             .secret = options_.secret,
                                                             .secure = options_.secure,
                                                             .trustProxy = options_.trustProxy});
    p.server = std::make_unique<TestServer>(app::buildRouter(*p.api, options_.secure));
}

TestApp::~TestApp() {
    parts_->server.reset();
    settle();
    parts_.reset();
    db_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dataDir_, ec);
}

unsigned short TestApp::port() const {
    return parts_->server->port();
}

HttpResponse TestApp::call(std::string_view method, std::string_view target, std::string_view body,
                           const HeaderList& headers) {
    return httpRequest(port(), method, target, headers, body);
}

db::User TestApp::createUser(const std::string& name, bool admin, const std::string& password) {
    auto hash = bcrypt::hash(password, bcrypt::kMinCost);
    if (!hash)
        throw std::runtime_error(hash.error().message);
    auto user = db::CreateUser(*db_, name, *hash, admin);
    if (!user)
        throw std::runtime_error(user.error().message);
    return *user;
}

HeaderList TestApp::as(const db::User& user) {
    auth::sessionClaims claims{user.ID, user.IsAdmin, unixNow() + auth::kSessionLifetimeSeconds};
    return {{"Cookie", std::string(auth::kSessionCookieName) + "=" +
                           auth::newSession(claims, options_.secret)}};
}

void TestApp::settle() {
    detached::drain();
}

}  // namespace kelvra::test
