#pragma once
// Request and response as handlers see them. A Request lives for one request and is used by one
// thread at a time; handlers fill the Response, which the server writes after the handler returns.
//
// Handlers are plain functions. The server may stop a run of a request's handler chain where it
// must wait (for another thread pool, for the body, for an outside completion) and run the chain
// again from the start once the wait is over; so everything a handler does before it asks for
// its body or for an outside result must only read.
#include <any>
#include <chrono>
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
    static constexpr std::size_t kUsualCount = 16;
    std::vector<Entry> entries_;
};

enum class BodyError { TooLarge, Io };

// Where a route's handler runs. Inline: never blocks, so it runs wherever the request already is
// (normally the network thread that read it). Blocking: database or file work, runs on a network
// thread that can be spared, else on the worker pool. Hashing: password hashing, runs on its own
// small pool so a flood of sign-ins cannot take every worker.
enum class Work { Inline, Blocking, Hashing };

// Delivers the result of an outside operation, once, from any thread.
using OutsideDone = std::function<void(std::any)>;
using OutsideStart = std::function<void(OutsideDone)>;

// Thrown to end the current run of a request's handler chain: the server does what it names and
// runs the chain again. Deliberately not a std::exception, so only the server catches it.
struct Suspend {
    enum class Reason { Placement, Body, Outside };
    Reason reason;
    Work work = Work::Inline;   // Placement: the pool to run on
    std::size_t bodyLimit = 0;  // Body: the most bytes to accept
    OutsideStart start;         // Outside: begins the operation
};

// Pulls the request body from the connection on demand. Implemented by the server.
class BodySource {
  public:
    virtual ~BodySource() = default;
    // The whole body; fails with TooLarge as soon as more than `limit` bytes arrive, without
    // holding more than `limit` bytes. The server's source throws Suspend while the body has not
    // arrived.
    virtual std::expected<std::string, BodyError> readAll(std::size_t limit) = 0;
};

// Where the server runs the request now, and what it waited for. A request without it (tests
// that call handlers directly) runs everything where it is called.
class RunState {
  public:
    virtual ~RunState() = default;
    virtual Work placement() const = 0;
    // The result of the `index`th outside operation of this request; null before it ended.
    virtual const std::any* outsideResult(std::size_t index) const = 0;
};

inline constexpr std::size_t kDefaultBodyLimit = 1 << 20;

struct Request {
    std::string method;
    std::string target;      // request URI exactly as received
    std::string path;        // percent-decoded path of the target
    std::string rawQuery;    // text after "?", undecoded
    std::string version;     // "HTTP/1.1"
    std::string remoteAddr;  // "ip:port" of the peer as the connection reports it
    std::chrono::steady_clock::time_point received;  // when its header arrived; unset in tests
    Headers headers;
    std::vector<std::pair<std::string, std::string>> params;  // path parameters of the route
    std::size_t bodyLimit = kDefaultBodyLimit;                // set by the route
    BodySource* bodySource = nullptr;
    RunState* runState = nullptr;
    bool bodyRead = false;
    std::size_t outsideWaits = 0;  // outside operations asked for in the current run
    std::any user;                 // the signed-in caller, set by the authentication middleware

    std::string_view param(std::string_view name) const;
    // First value of a query parameter, decoded; empty when absent.
    std::string query(std::string_view name) const;
    // Reads the body under min(limit, bodyLimit). Without a body source the body is empty.
    std::expected<std::string, BodyError> readBody(std::size_t limit = SIZE_MAX);
    // Makes the rest of the chain run on `work`'s threads (Inline: wherever it runs now).
    void runOn(Work work);
    // The result of an outside operation that `start` begins and that ends by calling its
    // argument with a T. No thread waits for it when a server serves the request.
    template <class T>
    T awaitOutside(std::function<void(std::function<void(T)>)> start) {
        return std::any_cast<T>(awaitOutsideAny([start = std::move(start)](OutsideDone done) {
            start([done = std::move(done)](T value) { done(std::any(std::move(value))); });
        }));
    }

  private:
    std::any awaitOutsideAny(OutsideStart start);
};

struct Response {
    int status = 0;  // 0: nothing written yet (sent as 200)
    Headers headers;
    std::string body;
    bool closeConnection = false;

    // The first status written wins, as on a real wire.
    void writeHeader(int code) {
        if (status == 0)
            status = code;
    }
    void write(std::string_view bytes) {
        writeHeader(200);
        body.append(bytes);
    }
    int effectiveStatus() const { return status == 0 ? 200 : status; }
};

using Handler = std::function<void(Request&, Response&)>;
using Middleware = std::function<Handler(Handler)>;
// Where a request's chain should start running, known from its method and path alone.
using Placement = std::function<Work(const Request&)>;

}  // namespace kelvra::http
