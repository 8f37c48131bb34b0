#pragma once
// Request and response as handlers see them. A Request lives for one request and is used by one
// thread at a time; handlers fill the Response, which the server writes after the handler returns.
#include <any>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvra::http {

// "content-type" -> "Content-Type"; keys with bytes outside the token set are kept unchanged.
std::string canonicalHeaderKey(std::string_view name);

// Ordered header list with case-insensitive names; names are stored in canonical form.
class Headers {
public:
    using Entry = std::pair<std::string, std::string>;

    void set(std::string_view name, std::string value);  // replaces every earlier value
    void add(std::string_view name, std::string value);
    void remove(std::string_view name);
    std::optional<std::string_view> get(std::string_view name) const;  // first value
    std::vector<std::string_view> values(std::string_view name) const;
    bool has(std::string_view name) const { return get(name).has_value(); }
    const std::vector<Entry>& entries() const { return entries_; }

private:
    std::vector<Entry> entries_;
};

enum class BodyError { TooLarge, Io };

// Pulls the request body from the connection on demand. Implemented by the server.
class BodySource {
public:
    virtual ~BodySource() = default;
    // Reads the whole body; fails with TooLarge as soon as more than `limit` bytes arrive,
    // without holding more than `limit` bytes.
    virtual std::expected<std::string, BodyError> readAll(std::size_t limit) = 0;
};

inline constexpr std::size_t kDefaultBodyLimit = 1 << 20;

struct Request {
    std::string method;
    std::string target;    // request URI exactly as received
    std::string path;      // percent-decoded path of the target
    std::string rawQuery;  // text after "?", undecoded
    std::string version;   // "HTTP/1.1"
    std::string remoteAddr;  // "ip:port" of the peer as the connection reports it
    Headers headers;
    std::vector<std::pair<std::string, std::string>> params;  // path parameters of the route
    std::size_t bodyLimit = kDefaultBodyLimit;                // set by the route
    BodySource* bodySource = nullptr;
    bool bodyRead = false;
    std::any user;  // the signed-in caller, set by the authentication middleware

    std::string_view param(std::string_view name) const;
    // First value of a query parameter, decoded; empty when absent.
    std::string query(std::string_view name) const;
    // Reads the body under min(limit, bodyLimit). Without a body source the body is empty.
    std::expected<std::string, BodyError> readBody(std::size_t limit = SIZE_MAX);
};

struct Response {
    int status = 0;  // 0: nothing written yet (sent as 200)
    Headers headers;
    std::string body;
    bool closeConnection = false;

    // The first status written wins, as on a real wire.
    void writeHeader(int code) {
        if (status == 0) status = code;
    }
    void write(std::string_view bytes) {
        writeHeader(200);
        body.append(bytes);
    }
    int effectiveStatus() const { return status == 0 ? 200 : status; }
};

using Handler = std::function<void(Request&, Response&)>;
using Middleware = std::function<Handler(Handler)>;

}  // namespace kelvra::http
