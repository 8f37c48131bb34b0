// The router and middleware assembled as the service assembles them, over real sockets.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "http/middleware.h"
#include "http/router.h"
#include "http/static_files.h"
#include "support/http_client.h"

namespace kelvra::http {
namespace {

using test::HttpClient;
using test::TestServer;

// Assembles a router with security headers, panic recovery, an API mounted under two prefixes and
// a catch-all that serves client files, then sends it real HTTP requests and checks the status,
// headers and body of the answers. Each test builds its own server from the shared assembly
// function and talks to it through a client on that server's port. The tests share the constant
// file table and the file server built once from it, and neither changes while they run.
constexpr std::string_view kHash = "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=";

// The expected results depend on this table. The index page must stay first, because
// ServesTheClientFiles takes its expected body from entry 0. In app.js each digit equals its own
// offset, so the bytes of a range can be read straight off the request.
constexpr std::array<ClientFile, 3> kClient = {{
    {"index.html", "<!doctype html><div id=root></div>"},
    {"manifest.json", "{\"name\":\"kelvra\"}"},
    {"assets/app.js", "0123456789"},
}};

// The file server is static because the catch-all lambda uses it without capturing it and runs
// long after this function has returned.
Handler assemble(bool secure) {
    static const StaticFiles files(kClient);
    Router root;
    root.use(securityHeaders(secure, kHash));
    root.use(recoverer());
    // Mounted twice below, so /api/settings and /api/v1/settings reach the same routes with the
    // same version middleware.
    auto api = [](Router& r) {
        r.use(apiVersion());
        r.handle("GET", "/auth/setup", [](Request&, Response& res) { res.write("{}"); });
        r.group([](Router& g) {
            g.handle("GET", "/settings", [](Request&, Response& res) { res.write("{}"); });
            g.handle("PUT", "/settings", [](Request&, Response& res) { res.write("{}"); });
            g.handle("GET", "/boom",
                     [](Request&, Response&) { throw std::logic_error("bad state"); });
        });
    };
    root.mount("/api", api);
    root.mount("/api/v1", api);
    // Takes the paths outside the API mounts. An unknown path below /api still gets the API's own
    // 404, not the index page.
    root.handleAll("/*", [](Request& req, Response& res) { files.serve(req, res); });
    return root.handler();
}

TEST(HttpRouter, EveryAnswerCarriesTheSecurityHeaders) {
    for (bool secure : {false, true}) {
        SCOPED_TRACE(secure ? "secure" : "plain");
        TestServer server(assemble(secure));
        HttpClient client(server.port());
        // One routed API path, one unrouted API path, the index page and a client page, so the
        // headers are checked on both sides of the mounts.
        for (std::string target : {"/api/auth/setup", "/api/v1/missing", "/", "/report"}) {
            auto res = client.request("GET", target);
            EXPECT_EQ(res.header("X-Content-Type-Options"), "nosniff");
            EXPECT_EQ(res.header("X-Frame-Options"), "DENY");
            EXPECT_EQ(res.header("Referrer-Policy"), "strict-origin-when-cross-origin");
            EXPECT_EQ(res.header("Permissions-Policy"), "camera=(), microphone=(), geolocation=()");
            std::string policy = res.header("Content-Security-Policy").value_or("");
            // The upgrade directive must close the policy in secure mode and be absent from its
            // end in plain mode; Strict-Transport-Security follows the same switch.
            EXPECT_EQ(policy.ends_with("; upgrade-insecure-requests"), secure) << policy;
            EXPECT_EQ(res.header("Strict-Transport-Security").has_value(), secure);
        }
    }
}

TEST(HttpRouter, ApiAnswersCarryTheVersionHeaderEvenWhenUnrouted) {
    TestServer server(assemble(false));
    HttpClient client(server.port());

    auto missing = client.request("GET", "/api/nothing/here");
    EXPECT_EQ(missing.status, 404);
    EXPECT_EQ(missing.body, "404 page not found\n");
    EXPECT_EQ(missing.header("Content-Type"), "text/plain; charset=utf-8");
    // Comparing the whole list also catches a version header that was added twice.
    EXPECT_EQ(missing.headerValues("X-Api-Version"), std::vector<std::string>{"1"});

    auto wrongMethod = client.request("POST", "/api/v1/settings", {}, "{}");
    EXPECT_EQ(wrongMethod.status, 405);
    EXPECT_EQ(wrongMethod.body, "");
    EXPECT_EQ(wrongMethod.headerValues("Allow"), (std::vector<std::string>{"GET", "PUT"}));
    EXPECT_EQ(wrongMethod.header("X-Api-Version"), "1");
    EXPECT_EQ(wrongMethod.header("Connection"), "close");  // its body was never read

    // Without the /api prefix the same name falls to the catch-all, which answers with a page and
    // no version header.
    auto clientPage = test::httpRequest(server.port(), "GET", "/settings");
    EXPECT_EQ(clientPage.status, 200);
    EXPECT_FALSE(clientPage.header("X-Api-Version").has_value());
}

TEST(HttpRouter, RecoversFromAThrowingHandlerAndKeepsServing) {
    TestServer server(assemble(false));
    HttpClient client(server.port());
    auto failed = client.request("GET", "/api/boom");
    EXPECT_EQ(failed.status, 500);
    EXPECT_EQ(failed.body, "");
    EXPECT_EQ(failed.header("X-Api-Version"), "1");
    // Sent through the same client right after the 500, so the failure must not have spoiled what
    // follows.
    EXPECT_EQ(client.request("GET", "/api/settings").status, 200);
}

TEST(HttpRouter, ServesTheClientFiles) {
    TestServer server(assemble(false));
    HttpClient client(server.port());
    struct Case {
        std::string target;
        int status;
        std::string body;
        std::string location;
    };
    const std::string index(kClient[0].data);
    // Unknown names such as /report get the index page with 200. The redirects are relative:
    // /index.html goes to its directory, and /assets gains its trailing slash, which then yields a
    // listing.
    const std::vector<Case> cases = {
        {"/", 200, index, ""},
        {"/report", 200, index, ""},
        {"/manifest.json", 200, "{\"name\":\"kelvra\"}", ""},
        {"/index.html", 301, "", "./"},
        {"/assets", 301, "", "assets/"},
        {"/assets/", 200, "<pre>\n<a href=\"app.js\">app.js</a>\n</pre>\n", ""},
        // Escaped dots are decoded before the path is judged.
        {"/%2e%2e/manifest.json", 400, "invalid URL path\n", ""},
        {"/assets/%2E%2E/%2E%2E/%2E%2E/etc/passwd", 400, "invalid URL path\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        auto res = client.request("GET", c.target);
        EXPECT_EQ(res.status, c.status);
        EXPECT_EQ(res.body, c.body);
        EXPECT_EQ(res.header("Location").value_or(""), c.location);
        EXPECT_FALSE(res.header("Last-Modified").has_value());
    }
    // Both ends of a range are inclusive: 2-4 of the ten bytes 0123456789 is 234.
    auto range = client.request("GET", "/assets/app.js", {{"Range", "bytes=2-4"}});
    EXPECT_EQ(range.status, 206);
    EXPECT_EQ(range.body, "234");
    EXPECT_EQ(range.header("Content-Range"), "bytes 2-4/10");
    EXPECT_EQ(range.header("Content-Type"), "text/javascript; charset=utf-8");

    // The last offset is 9, so a range starting at 10 holds nothing; the answer then names just
    // the total size.
    auto unsatisfiable = client.request("GET", "/assets/app.js", {{"Range", "bytes=10-"}});
    EXPECT_EQ(unsatisfiable.status, 416);
    EXPECT_EQ(unsatisfiable.header("Content-Range"), "bytes */10");
}

}  // namespace
}  // namespace kelvra::http
