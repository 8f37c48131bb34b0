/*
 * Checks the middlewares by wrapping small handlers and calling the result on requests built in
 * memory. What a handler leaves in the response, or throws, passes back through the middleware,
 * and the tests look at the final response or the collected log lines. The log formatting
 * functions are also called directly, because a measured duration could not be compared with fixed
 * text.
 */
#include "http/middleware.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "fake_request.h"
#include "http/request_log.h"

namespace kelvra::http {
namespace {

using testing::fakeRequest;

// Given bare; the policy wraps it as 'sha256-...' in single quotes.
constexpr std::string_view kHash = "47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU=";

// A middleware takes the inner handler and returns a new one, which is called at once on a fresh
// response. The request is taken by value, so a test's own copy stays unchanged.
Response run(const Middleware& middleware, Handler inner, Request req = fakeRequest("GET", "/")) {
    Response res;
    middleware(std::move(inner))(req, res);
    return res;
}

TEST(SecurityHeaders, SetsTheTableInOrderWithAndWithoutTheSecureFlag) {
    const std::string policy =
        "default-src 'self'; script-src 'self' "
        "'sha256-47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU='; "
        "style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; object-src 'none'; "
        "base-uri 'self'; form-action 'self'";
    using Entries = std::vector<Headers::Entry>;
    // The comparison is by position, so the order of these entries is part of what is checked.
    const Entries common = {
        {"X-Content-Type-Options", "nosniff"},
        {"X-Frame-Options", "DENY"},
        {"Referrer-Policy", "strict-origin-when-cross-origin"},
        {"Content-Security-Policy", policy},
        {"Permissions-Policy", "camera=(), microphone=(), geolocation=()"},
    };
    Entries secure = common;
    // Index 3 is the Content-Security-Policy entry; it moves if the list above is reordered.
    secure[3].second += "; upgrade-insecure-requests";
    secure.emplace_back("Strict-Transport-Security", "max-age=31536000; includeSubDomains");

    // The inner handler sees the headers already set and may replace them.
    auto inner = [](Request&, Response& res) {
        EXPECT_EQ(res.headers.get("X-Frame-Options"), "DENY");
    };
    EXPECT_EQ(run(securityHeaders(false, kHash), inner).headers.entries(), common);
    EXPECT_EQ(run(securityHeaders(true, kHash), inner).headers.entries(), secure);
}

TEST(Recoverer, TurnsAnExceptionInto500WithAnEmptyBody) {
    // Writes a header and part of a body before throwing, so the test can see that the partial
    // body is discarded.
    auto throwing = [](Request&, Response& res) {
        res.headers.set("Content-Type", "application/json");
        res.body = "partial";
        throw std::runtime_error("boom");
    };
    Response res = run(recoverer(), throwing);
    EXPECT_EQ(res.status, 500);
    EXPECT_EQ(res.body, "");

    // An int is not a std::exception, so only a catch-all handler can stop it.
    Response nonStd = run(recoverer(), [](Request&, Response&) { throw 42; });
    EXPECT_EQ(nonStd.status, 500);

    // An upgrade request gets no status written at all.
    Response upgrade =
        run(recoverer(), throwing, fakeRequest("GET", "/", {{"Connection", "Upgrade"}}));
    // Zero is the value of a status nobody has set.
    EXPECT_EQ(upgrade.status, 0);

    Response fine = run(recoverer(), [](Request&, Response& res) { res.writeHeader(204); });
    EXPECT_EQ(fine.status, 204);
}

TEST(ApiVersion, ReplacesAnyEarlierValue) {
    Request req = fakeRequest("GET", "/api/x");
    Response res;
    // Header names compare without regard to case, so this lower-case entry must be replaced, not
    // joined by a second one.
    res.headers.add("x-api-version", "7");
    apiVersion()([](Request&, Response&) {})(req, res);
    EXPECT_EQ(res.headers.values("X-API-Version"), std::vector<std::string_view>{"1"});
    EXPECT_EQ(res.headers.entries().back().first, "X-Api-Version");
}

TEST(RequestLog, WritesOneLineAfterTheHandler) {
    std::vector<std::string> lines;
    // The sink refers to the local vector, which must outlive the logger.
    Middleware logger =
        requestLogger([&](std::string_view line) { lines.emplace_back(line); }, false);
    Request req = fakeRequest("POST", "/api/tasks?x=1", {{"Host", "127.0.0.1:8080"}});
    Response res = run(
        logger,
        [&](Request&, Response& r) {
            // Still empty here, because the line reports the status and size that the handler has
            // yet to produce.
            EXPECT_TRUE(lines.empty());
            r.writeHeader(201);
            r.write("hello");
        },
        req);
    ASSERT_EQ(lines.size(), 1u);
    // Stops before the duration, which varies from run to run. The 5B is the length of "hello".
    const std::string prefix =
        "\"POST http://127.0.0.1:8080/api/tasks?x=1 HTTP/1.1\" from 192.0.2.7:40000 - 201 5B "
        "in ";
    EXPECT_EQ(lines[0].substr(0, prefix.size()), prefix);

    Request head = fakeRequest("HEAD", "/", {{"Host", "127.0.0.1"}});
    Response headRes;
    headRes.body = "not sent";
    // The unset status is logged as 200, and a HEAD request counts 0 bytes although a body is set.
    EXPECT_EQ(formatRequestLine(head, headRes, std::chrono::microseconds(3), false),
              "\"HEAD http://127.0.0.1/ HTTP/1.1\" from 192.0.2.7:40000 - 200 0B in 3µs");
    EXPECT_EQ(formatRequestLine(head, headRes, std::chrono::microseconds(3), true),
              "\033[36;1m\"HEAD http://127.0.0.1/ HTTP/1.1\"\033[0m from 192.0.2.7:40000 - "
              "\033[32;1m200\033[0m "
              "\033[34;1m0B\033[0m in \033[32;1m3µs\033[0m");
}

TEST(RequestLog, FormatsDurationsInTheLargestFittingUnit) {
    using std::chrono::nanoseconds;
    // Trailing zeros are dropped, so 1500 ns gives 1.5µs and 2000000 ns gives 2ms. Seconds are the
    // largest unit: 61 s does not turn into minutes.
    const std::vector<std::pair<std::int64_t, std::string>> cases = {
        {0, "0ns"},
        {999, "999ns"},
        {1000, "1µs"},
        {1500, "1.5µs"},
        {1234567, "1.234567ms"},
        {2000000, "2ms"},
        {2500000000, "2.5s"},
        {61000000001, "61.000000001s"},
    };
    for (const auto& [ns, want] : cases)
        EXPECT_EQ(formatDuration(nanoseconds(ns)), want);
}

}  // namespace
}  // namespace kelvra::http
