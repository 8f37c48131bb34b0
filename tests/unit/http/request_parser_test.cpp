/*
 * Checks the request parser on complete requests held in memory. A helper feeds the bytes in and
 * requires that all are used, then the tests read the method, headers and body from the parser.
 */
#include "http/request_parser.h"

#include <gtest/gtest.h>

#include <boost/asio/buffer.hpp>
#include <string>
#include <string_view>

namespace kelvra::http {
namespace {

// Parses a whole request given in one piece; the parser must have consumed all of it.
void parseWhole(RequestParser& parser, std::string_view wire) {
    parser.body_limit(1024);
    // Without eager mode a Beast parser stops after the header, and one put() would not reach the
    // body.
    parser.eager(true);
    boost::beast::error_code ec;
    const auto used = parser.put(boost::asio::buffer(wire.data(), wire.size()), ec);
    ASSERT_FALSE(ec) << ec.message();
    ASSERT_EQ(used, wire.size());
    ASSERT_TRUE(parser.is_done());
}

// The fields after the zero-size chunk repeat or add sensitive names; none may reach the headers.
TEST(RequestParser, ChunkedBodyTrailersDoNotBecomeHeaders) {
    RequestParser parser;
    parseWhole(parser,
               "POST /api/tasks HTTP/1.1\r\nHost: a\r\nCookie: c=1\r\n"
               "Transfer-Encoding: chunked\r\n\r\n"
               "4\r\nabcd\r\n0\r\nHost: b\r\nAuthorization: Bearer x\r\nCookie: c=2\r\n\r\n");
    const Headers& headers = parser.request().headers;
    EXPECT_EQ(headers.values("Host").size(), 1u);
    EXPECT_FALSE(headers.has("Authorization"));
    ASSERT_EQ(headers.values("Cookie").size(), 1u);
    EXPECT_EQ(headers.get("Cookie"), "c=1");
    EXPECT_EQ(parser.body(), "abcd");
}

TEST(RequestParser, KeepsEveryHeaderFieldWithTrimmedValues) {
    RequestParser parser;
    parseWhole(parser, "GET /x HTTP/1.0\r\nx-a:  one \r\nX-A:\ttwo\r\nhost: h\r\n\r\n");
    // Major times ten plus minor: HTTP/1.0 gives 10.
    EXPECT_EQ(parser.httpVersion(), 10);
    EXPECT_EQ(parser.request().method, "GET");
    EXPECT_EQ(parser.request().target, "/x");
    const auto values = parser.request().headers.values("X-A");
    // Names differing only in case are one header, with values in arrival order.
    ASSERT_EQ(values.size(), 2u);
    EXPECT_EQ(values[0], "one");
    EXPECT_EQ(values[1], "two");
    EXPECT_EQ(parser.request().headers.get("Host"), "h");
}

}  // namespace
}  // namespace kelvra::http
