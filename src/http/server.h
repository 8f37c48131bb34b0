#pragma once
// The HTTP/1.1 server: accepts connections on one address, reads request headers asynchronously
// (idle and slow clients hold no thread), runs the handler of each request on the pool thread
// that read its header (handlers may block; the other threads go on serving) and writes the
// answers. Keep-alive per HTTP/1.1; no read, write or idle time-outs. Request bodies are read
// only when the handler asks for them.
//
// Usage: listen() once, then run() on one thread; stop() may be called from any thread.
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <string_view>

#include "http/session.h"
#include "http/types.h"
#include "util/error.h"

namespace kelvra::http {

// Connections are served by `threads` threads, all alike: each does network work and runs
// handlers. The default leaves room for handlers that block on the database and on password
// hashing next to one thread per core for the network work.
struct ServerOptions {
    unsigned threads = 0;  // 0: one per hardware thread, plus kBlockingHandlerThreads
};

inline constexpr unsigned kBlockingHandlerThreads = 32;

class Server {
  public:
    // `handler` runs concurrently on the server's threads and must be thread-safe.
    explicit Server(Handler handler, ServerOptions options = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds and listens on `host` (empty: all interfaces) and `port` ("0": any free port). The
    // error text names the step and keeps the system's message, such as
    // "listen tcp :8080: bind: Address already in use".
    Status listen(std::string_view host, std::string_view port);
    // The bound port, once listen() succeeded.
    unsigned short port() const;
    // Serves until stop() and until the handlers running then have returned; uses the calling
    // thread and the rest of the pool.
    void run();
    void stop();

  private:
    void accept();

    ServerOptions options_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer acceptRetry_;
    std::atomic<bool> stopping_{false};
    SessionContext context_;
};

}  // namespace kelvra::http
