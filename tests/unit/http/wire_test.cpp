/*
 * Pins the text form of HTTP in both directions: a request target is split into a decoded path and
 * a raw query, and a response is turned into the exact characters of its head. The date and the
 * connection choice are passed in, so whole heads can be compared as strings.
 */
#include "http/wire.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelvra::http {
namespace {

TEST(ParseTarget, SplitsAndDecodesThePath) {
    struct Case {
        std::string target;
        bool ok;
        std::string path, query;
    };
    // Only the path is percent-decoded. A "+" stays a plus, and "%2e%2e" turns into ".." without
    // being resolved, so dot segments are left to whoever uses the path. The absolute form loses
    // scheme and host, and a missing path becomes "/".
    const std::vector<Case> cases = {
        {"/", true, "/", ""},
        {"/api/tasks?month=2025-03&x=%20", true, "/api/tasks", "month=2025-03&x=%20"},
        {"/a%20b/%2e%2e/c", true, "/a b/../c", ""},
        {"/a+b", true, "/a+b", ""},
        {"/?", true, "/", ""},
        {"http://127.0.0.1/x/y?z=1", true, "/x/y", "z=1"},
        {"http://127.0.0.1", true, "/", ""},
        {"http://127.0.0.1?q", true, "/", "q"},
        {"*", true, "*", ""},
        {"/bad%zz", false, "", ""},
        {"/bad%2", false, "", ""},
        {"relative/path", false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        auto got = parseTarget(c.target);
        // An assertion, because the lines below dereference the result.
        ASSERT_EQ(got.has_value(), c.ok);
        if (!c.ok)
            continue;
        EXPECT_EQ(got->path, c.path);
        EXPECT_EQ(got->rawQuery, c.query);
    }
}

TEST(SerializeResponseHead, WritesStatusHeadersLengthAndConnection) {
    const std::string date = "Sat, 01 Mar 2025 12:00:00 GMT";
    Response res;
    res.headers.set("Content-Type", "application/json");
    res.headers.add("Allow", "GET");
    res.headers.add("Allow", "PUT");
    res.headers.set("Content-Length", "999");  // the body decides
    // Each CR and each LF becomes one space, so a value cannot start a header line of its own; the
    // pair here leaves two spaces.
    res.headers.set("X-Evil", "a\r\nSet-Cookie: x=1");
    res.headers.set("X-Edges", "\rb\n");
    res.write("{}");
    EXPECT_EQ(serializeResponseHead(res, false, ConnectionHeader::None, date),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nAllow: GET\r\nAllow: PUT\r\n"
              "X-Evil: a  Set-Cookie: x=1\r\nX-Edges:  b \r\nDate: " +
                  date + "\r\nContent-Length: 2\r\n\r\n");

    // HEAD keeps the length the handler declared for the body it did not send.
    Response head;
    head.headers.set("Content-Length", "42");
    EXPECT_EQ(
        serializeResponseHead(head, true, ConnectionHeader::Close, date),
        "HTTP/1.1 200 OK\r\nDate: " + date + "\r\nContent-Length: 42\r\nConnection: close\r\n\r\n");

    // A 304 gets no Content-Length at all, not even a zero.
    Response notModified;
    notModified.writeHeader(304);
    EXPECT_EQ(serializeResponseHead(notModified, false, ConnectionHeader::KeepAlive, date),
              "HTTP/1.1 304 Not Modified\r\nDate: " + date + "\r\nConnection: keep-alive\r\n\r\n");

    Response odd;
    // A code without a known reason phrase gets "status code" and its number instead.
    odd.writeHeader(299);
    EXPECT_TRUE(serializeResponseHead(odd, false, ConnectionHeader::None, date)
                    .starts_with("HTTP/1.1 299 status code 299\r\n"));
}

}  // namespace
}  // namespace kelvra::http
