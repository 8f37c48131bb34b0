#pragma once
// A small blocking HTTP/1.1 client for tests, talking to 127.0.0.1:port over one connection
// (kept alive between requests until either side closes it). Every read gives up after a
// time-out so a broken server fails a test instead of hanging it. Errors throw
// std::runtime_error. Not thread-safe: one client per thread.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "http/router.h"
#include "http/server.h"

namespace kelvra::test {

// The request pools a bare Server needs, small and joined on destruction; the server using them
// must be gone or stopped by then.
struct TestPools {
    boost::asio::thread_pool workers{4};
    boost::asio::thread_pool hashing{1};
    http::WorkPools pools() { return {workers, hashing}; }
    ~TestPools();
};

// A Server on 127.0.0.1 and a free port, serving on `threads` network threads until destroyed.
// Construction throws when listening fails.
class TestServer {
  public:
    explicit TestServer(http::Handler handler, unsigned threads = 10,
                        http::ServerOptions options = {});
    explicit TestServer(http::Router router, unsigned threads = 10);
    ~TestServer();
    unsigned short port() const { return server_.port(); }

  private:
    void start(unsigned threads);

    TestPools pools_;
    http::Server server_;
    std::vector<std::thread> threads_;
};

struct HttpResponse {
    int status = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // in wire order
    std::string body;

    // First value of a header, names compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;
    std::vector<std::string> headerValues(std::string_view name) const;
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

class HttpClient {
  public:
    explicit HttpClient(unsigned short port,
                        std::chrono::milliseconds timeout = std::chrono::seconds(10));
    ~HttpClient();

    // Sends one request (Host and Content-Length are added) and reads its answer.
    HttpResponse request(std::string_view method, std::string_view target,
                         const HeaderList& headers = {}, std::string_view body = {});

    // Raw mode, for requests a normal client would not send.
    void sendRaw(std::string_view bytes);
    // Reads one response from the connection (skipping nothing: a 100 Continue is returned).
    HttpResponse readResponse(bool headRequest = false);
    // Everything that arrives until the server closes or `quiet` passes without data.
    std::string readAvailable(std::chrono::milliseconds quiet);
    // True when the server has closed the connection (waits up to `wait` for it).
    bool closedByServer(std::chrono::milliseconds wait = std::chrono::seconds(2));

  private:
    bool waitReadable(std::chrono::milliseconds wait);

    boost::asio::io_context io_;
    boost::asio::ip::tcp::socket socket_;
    boost::beast::flat_buffer buffer_;
    std::chrono::milliseconds timeout_;
};

// One request on a fresh connection.
HttpResponse httpRequest(unsigned short port, std::string_view method, std::string_view target,
                         const HeaderList& headers = {}, std::string_view body = {});

}  // namespace kelvra::test
