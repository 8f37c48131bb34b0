/*
 * Runs clientIP over a table of requests and checks each one twice, with proxy trust on and with
 * it off. A fresh request is built for each row, so no header carries over to the next. With trust
 * off, the expected answer is the peer address without its port, whatever the headers say. With
 * trust on, a non-empty first X-Forwarded-For header decides instead.
 */
#include "ratelimit/client_ip.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelvra::ratelimit {
namespace {

struct Case {
    const char* what;
    std::string remoteAddr;
    // Pairs in a vector rather than a map, so a row can send the same header name twice in a fixed
    // order.
    std::vector<std::pair<std::string, std::string>> headers;
    std::string trusted;    // expected with trustProxy on
    std::string untrusted;  // expected with trustProxy off
};

TEST(ClientIP, Table) {
    const Case cases[] = {
        {"IPv4 peer", "192.0.2.1:54321", {}, "192.0.2.1", "192.0.2.1"},
        {"IPv6 peer keeps its brackets", "[::1]:8080", {}, "[::1]", "[::1]"},
        {"full IPv6 peer", "[2001:db8::7]:443", {}, "[2001:db8::7]", "[2001:db8::7]"},
        {"peer without port", "192.0.2.1", {}, "192.0.2.1", "192.0.2.1"},
        {"forwarded list: first entry",
         "192.0.2.1:1",
         {{"X-Forwarded-For", "203.0.113.7, 10.0.0.1"}},
         "203.0.113.7",
         "192.0.2.1"},
        {"forwarded entry trimmed",
         "192.0.2.1:1",
         {{"X-Forwarded-For", " \t203.0.113.7 \t"}},
         "203.0.113.7",
         "192.0.2.1"},
        {"forwarded value taken as sent",
         "192.0.2.1:1",
         {{"X-Forwarded-For", "not-an-ip"}},
         "not-an-ip",
         "192.0.2.1"},
        {"forwarded first entry empty",
         "192.0.2.1:1",
         {{"X-Forwarded-For", " ,203.0.113.7"}},
         "",
         "192.0.2.1"},
        {"only the first header counts",
         "192.0.2.1:1",
         {{"X-Forwarded-For", "203.0.113.7"}, {"X-Forwarded-For", "198.51.100.9"}},
         "203.0.113.7",
         "192.0.2.1"},
        {"empty first header falls back to the peer",
         "192.0.2.1:1",
         {{"X-Forwarded-For", ""}, {"X-Forwarded-For", "203.0.113.7"}},
         "192.0.2.1",
         "192.0.2.1"},
        {"header name in any case",
         "192.0.2.1:1",
         {{"x-forwarded-for", "203.0.113.7"}},
         "203.0.113.7",
         "192.0.2.1"},
        {"X-Real-IP is not consulted", "[::1]:1", {{"X-Real-IP", "203.0.113.7"}}, "[::1]", "[::1]"},
    };
    for (const auto& c : cases) {
        http::Request request;
        request.remoteAddr = c.remoteAddr;
        for (const auto& [name, value] : c.headers)
            request.headers.add(name, value);
        EXPECT_EQ(clientIP(request, true), c.trusted) << c.what;
        EXPECT_EQ(clientIP(request, false), c.untrusted) << c.what;
    }
}

}  // namespace
}  // namespace kelvra::ratelimit
