/*
 * Builds the service on a migrated test database and a scratch directory, then listens and starts
 * it, so tests reach it over real HTTP. Users are written straight to the database, and their
 * cookies are signed with the secret the service was given, so no sign-in request is needed. The
 * service works on the database object owned here and has to go first.
 */
#include "support/test_app.h"

#include <stdexcept>

#include "util/bcrypt.h"
#include "util/time.h"

namespace kelvra::test {

namespace {

// Enough for the concurrency tests; far fewer than a many-core machine would get.
constexpr unsigned kNetworkThreads = 10;

app::ServiceOptions serviceOptions(const AppOptions& options, std::string receiptsDir) {
    app::ServiceOptions service;
    service.receiptsDir = std::move(receiptsDir);
    service.secret = options.secret;
    service.secureCookies = options.secure;
    service.trustProxyHeaders = options.trustProxy;
    service.networkThreads = kNetworkThreads;
    // An empty clock is not copied, since it would overwrite the default in ServiceOptions.
    if (options.clock)
        service.limiterClock = options.clock;
    return service;
}

}  // namespace

// The process id and the object's address keep the directories of apps alive at the same time
// apart.
TestApp::TestApp(AppOptions options)
    : options_(std::move(options)),
      database_(testing::makeTestDatabase()),
      dataDir_(std::filesystem::temp_directory_path() /
               ("kelvra-app-" + std::to_string(::getpid()) + "-" +
                std::to_string(reinterpret_cast<std::uintptr_t>(this)))),
      db_(testing::openMigrated(database_)) {
    std::filesystem::create_directories(dataDir_ / "receipts");
    if (!bcrypt::initDummyHash())
        throw std::runtime_error("bcrypt init failed");
    service_ = std::make_unique<app::Service>(*db_, serviceOptions(options_, receiptsDir()));
    if (auto listening = service_->listen("127.0.0.1", "0"); !listening)
        throw std::runtime_error(listening.error().message);
    service_->start();
}

TestApp::~TestApp() {
    // Both are reset by hand because members are destroyed only after this body, which would
    // remove the directory while they still existed.
    service_.reset();
    db_.reset();
    std::error_code ec;
    std::filesystem::remove_all(dataDir_, ec);
}

unsigned short TestApp::port() const {
    return service_->port();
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
    // The ID and admin flag come from the record passed in, not from the database, so a record
    // read before a role change yields a cookie with the old role.
    auth::SessionClaims claims{user.ID, user.IsAdmin, unixNow() + auth::kSessionLifetimeSeconds};
    return {{"Cookie", std::string(auth::kSessionCookieName) + "=" +
                           auth::newSession(claims, options_.secret)}};
}

void TestApp::settle() {
    service_->settle();
}

}  // namespace kelvra::test
