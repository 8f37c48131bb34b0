// The service's own route table and middleware chain: headers on every answer, the two mount
// points, guards, 404/405 and the built-in client.
#include <gtest/gtest.h>

#include "auth_helpers.h"
#include "http/client_script_hash.h"

namespace kelvra::test {
namespace {

// Builds the exact header text, so the order and spacing of directives count as well. Secure mode
// differs only in the directive added at the end.
std::string expectedPolicy(bool secure) {
    std::string policy = "default-src 'self'; script-src 'self' 'sha256-" +
                         std::string(http::clientScriptHash()) +
                         "'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
                         "object-src 'none'; base-uri 'self'; form-action 'self'";
    return secure ? policy + "; upgrade-insecure-requests" : policy;
}

// The targets mix API routes, an unmatched API path, client pages and a redirect, so headers set
// by individual handlers alone would not pass.
TEST(Router, EveryAnswerCarriesTheSecurityHeaders) {
    for (bool secure : {false, true}) {
        SCOPED_TRACE(secure ? "secure" : "plain");
        // A fresh app for each mode, since the secure setting is given at construction.
        TestApp app(secureOptions(secure));
        for (std::string target : {"/api/auth/setup", "/api/auth/me", "/api/v1/nothing", "/",
                                   "/report", "/index.html"}) {
            SCOPED_TRACE(target);
            auto res = app.call("GET", target);
            EXPECT_EQ(res.header("X-Content-Type-Options"), "nosniff");
            EXPECT_EQ(res.header("X-Frame-Options"), "DENY");
            EXPECT_EQ(res.header("Referrer-Policy"), "strict-origin-when-cross-origin");
            EXPECT_EQ(res.header("Content-Security-Policy"), expectedPolicy(secure));
            EXPECT_EQ(res.header("Permissions-Policy"), "camera=(), microphone=(), geolocation=()");
            // Comparing the whole list checks two things: plain mode sends no such header, and
            // secure mode sends it exactly once.
            EXPECT_EQ(res.headerValues("Strict-Transport-Security"),
                      secure ? std::vector<std::string>{"max-age=31536000; includeSubDomains"}
                             : std::vector<std::string>{});
        }
    }
}

// The header depends on the path and not on the outcome: successes, refusals, 404 and 405 under
// /api all carry it.
TEST(Router, VersionHeaderOnApiPathsOnly) {
    TestApp app;
    struct Case {
        std::string method;
        std::string target;
        int status;
        bool versioned;
    };
    // The path /apix shares the prefix letters but is not below /api/, so it gets the index page
    // without a version. POST /manage shows that client paths answer other methods than GET with
    // 200 too.
    const std::vector<Case> cases = {
        {"GET", "/api/auth/setup", 200, true},
        {"GET", "/api/v1/auth/setup", 200, true},
        {"GET", "/api/tasks", 401, true},
        {"GET", "/api/no/such/route", 404, true},
        {"GET", "/api/v1/no/such/route", 404, true},
        {"PUT", "/api/auth/login", 405, true},
        {"GET", "/", 200, false},
        {"GET", "/settings", 200, false},
        {"GET", "/apix", 200, false},
        {"POST", "/manage", 200, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.target);
        auto res = app.call(c.method, c.target);
        EXPECT_EQ(res.status, c.status);
        EXPECT_EQ(res.headerValues("X-Api-Version"),
                  c.versioned ? std::vector<std::string>{"1"} : std::vector<std::string>{});
    }
}

TEST(Router, UnmatchedAndWrongMethodUnderBothMountPoints) {
    TestApp app;
    // One administrator session serves both mount points, which must behave alike.
    const HeaderList auth = app.as(app.createUser("root", true));
    for (std::string mount : {"/api", "/api/v1"}) {
        SCOPED_TRACE(mount);
        auto missing = app.call("GET", mount + "/no-such-thing", {}, auth);
        EXPECT_EQ(missing.status, 404);
        // An unmatched API path gets this plain text, not a JSON error and not the index page that
        // other unknown paths receive.
        EXPECT_EQ(missing.body, "404 page not found\n");
        EXPECT_EQ(missing.header("Content-Type"), "text/plain; charset=utf-8");

        // 405 comes before the guard: no session is needed to learn the allowed methods.
        for (const HeaderList& who : {HeaderList{}, auth}) {
            auto settings = app.call("POST", mount + "/settings", "{}", who);
            EXPECT_EQ(settings.status, 405);
            EXPECT_EQ(settings.body, "");
            // Compared as a list, so GET has to come before PUT.
            EXPECT_EQ(settings.headerValues("Allow"), (std::vector<std::string>{"GET", "PUT"}));
        }
        // The method is refused by the route itself; the test creates no user for this path.
        auto users = app.call("PUT", mount + "/users/5", {}, auth);
        EXPECT_EQ(users.status, 405);
        EXPECT_EQ(users.headerValues("Allow"), std::vector<std::string>{"DELETE"});

        // Guards: public, signed-in and administrator routes.
        EXPECT_EQ(app.call("GET", mount + "/auth/setup").status, 200);
        // A guard's refusal has an error body, unlike the empty 405 and the plain-text 404 above.
        auto anonymous = app.call("GET", mount + "/auth/tokens");
        EXPECT_EQ(anonymous.status, 401);
        EXPECT_EQ(anonymous.body, errorBody("unauthorized"));
        EXPECT_EQ(app.call("GET", mount + "/audit-logs", {}, auth).status, 200);
    }
}

// Takes the answer for the root path as the reference and compares other client paths with it.
TEST(Router, ClientPathsServeTheIndexPage) {
    TestApp app;
    auto index = app.call("GET", "/");
    // Fatal, because the checks below all build on this page.
    ASSERT_EQ(index.status, 200);
    EXPECT_EQ(index.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_NE(index.body.find("<html"), std::string::npos);
    EXPECT_FALSE(index.header("Last-Modified").has_value());
    // Includes a path of several segments, so the fallback is not limited to one level.
    for (std::string target : {"/report", "/manage", "/settings", "/deep/link/1"}) {
        SCOPED_TRACE(target);
        auto res = app.call("GET", target);
        EXPECT_EQ(res.status, 200);
        EXPECT_EQ(res.body, index.body);
    }
    // The status is left open; what counts is that the body lacks "root:", the usual start of a
    // Unix password file.
    for (std::string target : {"/../../etc/passwd", "/assets/../../../etc/passwd"}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(app.call("GET", target).body.find("root:"), std::string::npos);
    }
    // An ordinary if, so both branches compile in either build. With the client embedded, an
    // existing file must win over the index fallback; without it, the index is a page that says
    // so.
    if (KELVRA_CLIENT_EMBEDDED) {
        auto manifest = app.call("GET", "/manifest.json");
        EXPECT_EQ(manifest.status, 200);
        EXPECT_NE(manifest.body, index.body);
    } else {
        EXPECT_NE(index.body.find("built without its browser client"), std::string::npos);
    }

    auto redirect = app.call("GET", "/index.html");
    EXPECT_EQ(redirect.status, 301);
    // A relative target resolves against the requested URL, so /index.html leads to the root, and
    // a path prefix in front of the service would be kept.
    EXPECT_EQ(redirect.header("Location"), "./");
}

}  // namespace
}  // namespace kelvra::test
