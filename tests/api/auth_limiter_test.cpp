// The failed-attempt limiter as the sign-in, setup and password endpoints use it, on a clock the
// tests move by hand.
#include <gtest/gtest.h>

#include "auth_helpers.h"

namespace kelvra::test {
namespace {

using namespace std::chrono_literals;

const std::string kRight = R"({"username":"frank","password":"password123"})";
const std::string kWrong = R"({"username":"frank","password":"password999"})";
const std::string kLockedOut = "too many failed attempts \xe2\x80\x94 try again later";

struct LimitedApp {
    explicit LimitedApp(bool trustProxy = false)
        : app(AppOptions{.trustProxy = trustProxy, .clock = clock.function()}),
          user(app.createUser("frank", false, "password123")) {}

    int login(const std::string& body, const HeaderList& headers = {}) {
        return app.call("POST", "/api/auth/login", body, headers).status;
    }
    void failLogins(int times, const HeaderList& headers = {}) {
        for (int i = 0; i < times; ++i)
            ASSERT_EQ(login(kWrong, headers), 401);
    }

    ManualClock clock;
    TestApp app;
    db::User user;
};

TEST(AuthLimiter, FifthFailureLocksOutLoginPasswordChangeAndSetup) {
    LimitedApp t;
    // Failures of every kind, against any name, add up for the address.
    EXPECT_EQ(t.login(R"({"username":"nobody","password":"password123"})"), 401);
    EXPECT_EQ(t.login(R"({"username":")" + std::string(201, 'u') + R"(","password":"x"})"), 401);
    t.failLogins(3);

    auto login = t.app.call("POST", "/api/auth/login", kRight);
    EXPECT_EQ(login.status, 429);
    EXPECT_EQ(login.body, errorBody(kLockedOut));
    EXPECT_FALSE(login.header("Set-Cookie").has_value());

    auto change = t.app.call("PATCH", "/api/auth/password",
                             R"({"current_password":"password123","new_password":"password456"})",
                             t.app.as(t.user));
    EXPECT_EQ(change.status, 429);
    EXPECT_EQ(change.body, errorBody(kLockedOut));

    // Setup answers its own text, before it even looks whether it is still open.
    auto setup =
        t.app.call("POST", "/api/auth/setup", R"({"username":"x","password":"password1"})");
    EXPECT_EQ(setup.status, 429);
    EXPECT_EQ(setup.body, errorBody("too many requests \xe2\x80\x94 try again later"));

    // Other endpoints do not consult the limiter.
    EXPECT_EQ(t.app.call("GET", "/api/auth/setup").status, 200);
    EXPECT_EQ(t.app.call("POST", "/api/auth/logout").status, 204);
}

TEST(AuthLimiter, WindowRunsFifteenMinutesFromTheFirstFailure) {
    LimitedApp t;
    t.failLogins(1);
    t.clock.advance(10min);
    t.failLogins(4);  // later failures do not extend the window
    EXPECT_EQ(t.login(kRight), 429);
    t.clock.advance(5min);
    EXPECT_EQ(t.login(kRight), 429);  // the window's last instant still belongs to it
    t.clock.advance(1s);
    EXPECT_EQ(t.login(kRight), 200);
}

TEST(AuthLimiter, RefusalsWhileLockedOutDoNotProlongTheWindow) {
    LimitedApp t;
    t.failLogins(5);
    t.clock.advance(14min);
    EXPECT_EQ(t.login(kWrong), 429);
    t.clock.advance(1min + 1s);
    // After the window a failure opens a fresh one with a count of one.
    t.failLogins(4);
    EXPECT_EQ(t.login(kRight), 200);
}

TEST(AuthLimiter, SuccessClearsTheCount) {
    LimitedApp t;
    t.failLogins(4);
    EXPECT_EQ(t.login(kRight), 200);
    t.failLogins(4);
    EXPECT_EQ(t.login(kRight), 200);

    // Undecodable and incomplete bodies are no failures.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(t.login(R"({"username":"frank","password":""})"), 400);
        EXPECT_EQ(t.login("{"), 400);
    }
    EXPECT_EQ(t.login(kRight), 200);
}

TEST(AuthLimiter, WrongCurrentPasswordCountsAndTheRightOneClears) {
    LimitedApp t;
    const HeaderList session = t.app.as(t.user);
    auto change = [&](const std::string& current) {
        return t.app
            .call("PATCH", "/api/auth/password",
                  R"({"current_password":")" + current + R"(","new_password":"password456"})",
                  session)
            .status;
    };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(change("wrong"), 400);
    EXPECT_EQ(change("password123"), 204);
    t.failLogins(4);  // the count started again from zero
    EXPECT_EQ(change("wrong"), 400);
    EXPECT_EQ(change("password456"), 429);
    EXPECT_EQ(t.login(R"({"username":"frank","password":"password456"})"), 429);
}

TEST(AuthLimiter, AddressComesFromTheFirstForwardedForElementOnlyWhenTrusted) {
    const HeaderList proxied = {{"X-Forwarded-For", "203.0.113.7, 10.0.0.1"}};
    const HeaderList sameClient = {{"X-Forwarded-For", " 203.0.113.7 "}};
    const HeaderList otherClient = {{"X-Forwarded-For", "198.51.100.1"}};
    {
        SCOPED_TRACE("trusted");
        LimitedApp t(true);
        t.failLogins(5, proxied);
        EXPECT_EQ(t.login(kRight, sameClient), 429);
        EXPECT_EQ(t.login(kRight, otherClient), 200);
        EXPECT_EQ(t.login(kRight), 200);  // the peer itself, 127.0.0.1
    }
    {
        SCOPED_TRACE("not trusted");
        LimitedApp t(false);
        t.failLogins(5, proxied);
        EXPECT_EQ(t.login(kRight, otherClient), 429);
        EXPECT_EQ(t.login(kRight), 429);
    }
}

}  // namespace
}  // namespace kelvra::test
