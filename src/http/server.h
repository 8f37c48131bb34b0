#pragma once
// The HTTP/1.1 server and its threads.
//
// Runtime model: one io_context serves every connection on the network threads (one per core in
// the service) that call run(). Each connection is one coroutine on its own strand; reads and
// writes are asynchronous and each wait on a client has a deadline (limits.h), so idle, slow or
// stalled clients hold no thread. A request's handler chain runs where its route says: password
// hashing on a small pool of its own; blocking work (database, files) on the network thread that
// read the request while another network thread stays free for everything else, and on the
// worker pool beyond that, so the loop always has a thread for reads, writes and deadlines.
// Served from a Router, the chain starts in its place at once; a bare handler starts on the
// network thread and is stopped and run again where its route asks. The
// request body is read only when the handler asks for it, after its route, guards and own checks
// ran: the handler's run stops there, the connection awaits the body (sending 100-continue at
// that moment) holding no thread, and the chain runs again with the body at hand; outside
// completions (a webhook test's delivery) are awaited the same way. Memory of unfinished header
// sections is bounded in total.
//
// Usage: listen() once, then run() on each network thread; stop() may be called from any thread.
// The threads and pools belong to the caller (the service's composition root, or a test), which
// joins the pools after the last run() has returned and before the server is destroyed.
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <string_view>

#include "http/limits.h"
#include "http/router.h"
#include "http/session.h"
#include "http/types.h"
#include "util/error.h"

namespace kelvra::http {

// Threads of the worker pool: enough for the database to run many statements at once, bounded
// so that a slow database cannot multiply threads.
inline constexpr unsigned kWorkerThreads = 16;
// Threads that hash passwords: half the cores at most, so sign-ins never take every core.
unsigned hashingThreads();

// Network threads when the caller names no number: one per hardware thread.
unsigned networkThreads();

// Where routes send blocking work.
struct WorkPools {
    boost::asio::thread_pool& workers;  // database and files, kWorkerThreads threads
    boost::asio::thread_pool& hashing;  // password hashing, hashingThreads() threads
};

struct ServerOptions {
    Deadlines deadlines = {};
};

class Server {
  public:
    // `handler` runs concurrently on the network threads and the pools and must be thread-safe.
    Server(Handler handler, WorkPools pools, ServerOptions options = {});
    // Serves `router`, starting each request's chain on the pool its route runs on, so the chain
    // need not be stopped and run again to move there.
    Server(Router router, WorkPools pools, ServerOptions options = {});
    ~Server();  // stops accepting; every run() must have returned
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds and listens on `host` (empty: all interfaces) and `port` ("0": any free port). The
    // error text names the step and keeps the system's message, such as
    // "listen tcp :8080: bind: Address already in use".
    Status listen(std::string_view host, std::string_view port);
    // The bound port, once listen() succeeded.
    unsigned short port() const;
    // Serves on the calling thread until stop(), then until every running request has ended.
    void run();
    // Stops accepting and closes the connections that wait on their clients; requests being
    // handled finish and are answered.
    void stop();

  private:
    void accept();

    // Sessions left in the io_context when it goes still reach the context, so it is declared
    // (and built) first and destroyed last.
    SessionContext context_;
    boost::asio::io_context io_;
    boost::asio::ip::tcp::acceptor acceptor_;
    boost::asio::steady_timer acceptRetry_;
};

}  // namespace kelvra::http
