// Fuzz target for the server's reading of requests: the input is what a client sends on one
// connection, read the way a connection reads it (header section under the header limit, the
// framing and target checks, then the body under a route's limit, then the next request while the
// connection stays open). Checks that reading the bytes all at once and in small pieces gives the
// same requests, that every request served obeys the framing rules and limits, and that a
// response echoing its header values (line breaks included) writes no header of its own.
#include <boost/asio/buffer.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_seeds.h"
#include "http/framing.h"
#include "http/limits.h"
#include "http/request_parser.h"
#include "http/wire.h"
#include "util/parse_int.h"

namespace {

using kelvra::fuzz::require;
namespace http = kelvra::http;
namespace bhttp = boost::beast::http;

// Small enough that inputs reach it; the real route limits differ only in size.
constexpr std::size_t kBodyLimit = 256;
constexpr int kMaxRequests = 8;

enum class Ending { Open, HeaderTooLarge, Malformed, Refused, BodyTooLarge, BodyError, Incomplete };

struct Served {
    std::string method;
    std::string target;
    int version = 0;
    std::vector<http::Headers::Entry> headers;
    std::string body;
    bool operator==(const Served&) const = default;
};

struct Connection {
    std::vector<Served> requests;
    Ending ending = Ending::Open;
};

// Whether the parser refuses a header section with a bad line at once or first waits for more
// bytes (until the header deadline) depends on where the arriving bytes are split; either way
// nothing of it is served. The same holds for a body with a chunk line whose extension runs on
// past its line end (an unclosed quoted string): the parser waits for more, and each time it reads
// the line again it counts the chunk's size against the body limit once more, so whether the
// limit, a bad byte further on or the end of the input comes first depends on the split.
bool sameOutcome(const Connection& a, const Connection& b) {
    const auto refusedHead = [](Ending e) {
        return e == Ending::Malformed || e == Ending::Incomplete;
    };
    const auto refusedBody = [](Ending e) {
        return e == Ending::BodyTooLarge || e == Ending::BodyError || e == Ending::Incomplete;
    };
    return a.requests == b.requests &&
           (a.ending == b.ending || (refusedHead(a.ending) && refusedHead(b.ending)) ||
            (refusedBody(a.ending) && refusedBody(b.ending)));
}

// The bytes of the connection as they arrive: `chunk` at a time into the pending buffer.
class Wire {
  public:
    Wire(std::string_view input, std::size_t chunk) : rest_(input), chunk_(chunk) {}
    std::string& pending() { return pending_; }
    bool arrive() {
        if (rest_.empty())
            return false;
        const auto n = std::min(chunk_, rest_.size());
        pending_.append(rest_.substr(0, n));
        rest_.remove_prefix(n);
        return true;
    }
    bool idle() const { return pending_.empty() && rest_.empty(); }
    std::size_t put(http::RequestParser& parser, boost::beast::error_code& ec) {
        const auto used = parser.put(boost::asio::buffer(pending_), ec);
        pending_.erase(0, used);
        return used;
    }

  private:
    std::string_view rest_;
    std::size_t chunk_;
    std::string pending_;
};

// Reads the header section; Ending::Open when it is complete.
Ending readHeader(Wire& wire, http::RequestParser& parser) {
    for (;;) {
        boost::beast::error_code ec;
        wire.put(parser, ec);
        if (parser.is_header_done())
            return Ending::Open;
        if (ec == bhttp::error::header_limit)
            return Ending::HeaderTooLarge;
        if (ec && ec != bhttp::error::need_more)
            return Ending::Malformed;
        if (!wire.arrive())
            return Ending::Incomplete;
    }
}

Ending readBody(Wire& wire, http::RequestParser& parser) {
    if (parser.is_done())
        return Ending::Open;
    if (const auto length = parser.content_length(); length && *length > kBodyLimit)
        return Ending::BodyTooLarge;
    parser.body_limit(kBodyLimit);
    while (!parser.is_done()) {
        boost::beast::error_code ec;
        const auto used = wire.pending().empty() ? 0 : wire.put(parser, ec);
        if (ec == bhttp::error::body_limit)
            return Ending::BodyTooLarge;
        if (ec && ec != bhttp::error::need_more)
            return Ending::BodyError;
        if (!parser.is_done() && used == 0 && !wire.arrive())
            return Ending::Incomplete;
    }
    return Ending::Open;
}

void checkServed(const http::Headers& headers, const Served& served) {
    require(http::framingAcceptable(headers, served.version));
    if (headers.has("Transfer-Encoding"))
        require(!headers.has("Content-Length"));
    if (served.version == 11)
        require(headers.values("Host").size() == 1);
    require(served.body.size() <= kBodyLimit);
    if (const auto declared = headers.get("Content-Length"))
        require(kelvra::parseDecimal<std::uint64_t>(*declared) == served.body.size());
    for (const auto& [name, value] : served.headers) {
        require(!name.empty() && value.find_first_of("\r\n") == std::string::npos);
        require(http::trimBlanks(value) == value);
    }
    const auto target = http::parseTarget(served.target);
    require(target.has_value() && (target->path == "*" || target->path.starts_with('/')));
}

Connection readConnection(std::string_view input, std::size_t chunk) {
    Connection connection;
    Wire wire(input, chunk);
    wire.arrive();
    for (int i = 0; i < kMaxRequests && !wire.idle(); ++i) {
        http::RequestParser parser;
        parser.header_limit(static_cast<std::uint32_t>(http::kHeaderLimit));
        parser.body_limit(boost::none);
        connection.ending = readHeader(wire, parser);
        if (connection.ending != Ending::Open)
            return connection;
        auto& request = parser.request();
        if (!http::framingAcceptable(request.headers, parser.httpVersion()) ||
            !http::parseTarget(request.target)) {
            connection.ending = Ending::Refused;
            return connection;
        }
        connection.ending = readBody(wire, parser);
        if (connection.ending != Ending::Open)
            return connection;
        connection.requests.push_back({request.method, request.target, parser.httpVersion(),
                                       request.headers.entries(), parser.body()});
        checkServed(request.headers, connection.requests.back());
        if (!parser.keep_alive())
            return connection;
        if (wire.pending().empty())
            wire.arrive();
    }
    return connection;
}

// A handler that echoes every request header value, with a line break and a header of its own
// appended, must still produce exactly the header lines it set.
void checkEchoedHead(const Served& served) {
    http::Response response;
    response.writeHeader(200);
    for (const auto& [name, value] : served.headers)
        response.headers.add("X-Echo", value + "\r\nX-Injected: 1\nSet-Cookie: x=1");
    const std::string head = http::serializeResponseHead(
        response, false, http::ConnectionHeader::None, "Mon, 01 Jan 2024 00:00:00 GMT");

    bhttp::response_parser<bhttp::empty_body> parser;
    parser.header_limit(static_cast<std::uint32_t>(head.size() + 1));
    boost::beast::error_code ec;
    parser.put(boost::asio::buffer(head), ec);
    require(!ec && parser.is_header_done());
    std::size_t echoes = 0;
    for (const auto& field : parser.get()) {
        require(field.name_string() != "X-Injected" && field.name_string() != "Set-Cookie");
        echoes += field.name_string() == "X-Echo" ? 1 : 0;
    }
    require(echoes == served.headers.size());
}

}  // namespace

namespace kelvra::fuzz {

Seeds seeds() {
    return {{"GET /api/tasks?x=1 HTTP/1.1\r\nHost: a\r\nCookie: _kelvra=abc\r\n\r\n",
             "POST /api/tasks HTTP/1.1\r\nHost: a\r\nContent-Length: 5\r\n\r\nhelloGET / "
             "HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n",
             "POST /x HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: chunked\r\n\r\n4\r\nabcd\r\n0;"
             "e=1\r\nT: v\r\n\r\n",
             "POST /x HTTP/1.1\r\nHost: a\r\nTransfer-Encoding: gzip, chunked\r\nContent-Length: "
             "3\r\n\r\nabc",
             "GET http://127.0.0.1/%2e%2e/a%00?q HTTP/1.0\r\nX:  v \r\n\r\n",
             "OPTIONS * HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n"},
            {"\r\n", "HTTP/1.1", "HTTP/1.0", "Host: a\r\n",
             "Content-Length: ", "Transfer-Encoding: chunked\r\n", "Connection: keep-alive\r\n",
             "Expect: 100-continue", "0\r\n\r\n", "%2f", "%", ": ", "\t"}};
}

}  // namespace kelvra::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const Connection whole = readConnection(input, std::max<std::size_t>(size, 1));
    const std::size_t piece = size == 0 ? 1 : 1 + data[0] % 7;
    require(sameOutcome(readConnection(input, piece), whole));
    for (const auto& served : whole.requests)
        checkEchoedHead(served);
    return 0;
}
