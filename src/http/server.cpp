/*
 * Accepts connections and hands each to a session, on whichever threads call run(). listen() binds
 * the socket and starts the first asynchronous accept; each completed accept starts the next,
 * directly or after a pause, until stop(). The context is shared with the sessions and carries the
 * stopping flag that ends this loop.
 */
#include "http/server.h"

#include <algorithm>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <string>
#include <thread>

#include "util/log.h"

namespace kelvra::http {

namespace asio = boost::asio;
using Tcp = asio::ip::tcp;

unsigned hashingThreads() {
    // hardware_concurrency() may return 0 when the count is unknown, and one core halves to 0;
    // both give 1 thread, while 8 give 4.
    return std::max(1u, std::thread::hardware_concurrency() / 2);
}

unsigned networkThreads() {
    return std::max(1u, std::thread::hardware_concurrency());
}

Server::Server(Handler handler, WorkPools pools, ServerOptions options)
    : context_(std::move(handler), {}, options.deadlines, pools.workers, pools.hashing),
      acceptor_(io_),
      acceptRetry_(io_) {}

Server::Server(Router router, WorkPools pools, ServerOptions options)
    : context_(router.handler(), router.placement(), options.deadlines, pools.workers,
               pools.hashing),
      acceptor_(io_),
      acceptRetry_(io_) {}

Server::~Server() {
    stop();
}

Status Server::listen(std::string_view host, std::string_view port) {
    std::string address = "listen tcp " + std::string(host) + ":" + std::string(port);
    boost::system::error_code ec;
    Tcp::resolver resolver(io_);
    auto endpoints = resolver.resolve(host, port, Tcp::resolver::passive, ec);
    if (ec)
        return fail(address + ": " + ec.message());
    // With no host, one dual-stack IPv6 socket serves both families when the system has IPv6.
    Tcp::endpoint endpoint = endpoints.begin()->endpoint();
    for (const auto& entry : endpoints) {
        if (host.empty() && entry.endpoint().address().is_v6())
            endpoint = entry.endpoint();
    }
    acceptor_.open(endpoint.protocol(), ec);
    if (ec)
        return fail(address + ": socket: " + ec.message());
    // Set before bind(), where it takes effect: a restarted server can then bind while old
    // connections on the port are still in TIME_WAIT.
    acceptor_.set_option(Tcp::acceptor::reuse_address(true), ec);
    if (endpoint.address().is_v6())
        acceptor_.set_option(asio::ip::v6_only(false), ec);
    acceptor_.bind(endpoint, ec);
    if (ec)
        return fail(address + ": bind: " + ec.message());
    acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec)
        return fail(address + ": listen: " + ec.message());
    // Nothing is accepted until run() is called, but this pending accept gives io_ work, without
    // which run() would return at once.
    accept();
    return {};
}

unsigned short Server::port() const {
    boost::system::error_code ec;
    return acceptor_.local_endpoint(ec).port();
}

void Server::accept() {
    acceptor_.async_accept(
        asio::make_strand(io_), [this](boost::system::error_code ec, Tcp::socket socket) {
            // Returning without another accept() ends the loop; a socket accepted during the stop
            // is closed as it goes out of scope.
            if (ec == asio::error::operation_aborted || context_.stopping.load())
                return;
            if (ec) {
                // Out of descriptors and the like: wait a little rather than spin.
                log::line("http: Accept error: " + ec.message());
                acceptRetry_.expires_after(std::chrono::milliseconds(100));
                acceptRetry_.async_wait([this](boost::system::error_code waitEc) {
                    // Cancelling the timer in stop() arrives here as an error, so the loop is not
                    // started again.
                    if (!waitEc)
                        accept();
                });
                return;
            }
            boost::system::error_code ignored;
            socket.set_option(Tcp::no_delay(true), ignored);
            startSession(std::move(socket), context_);
            accept();
        });
}

void Server::run() {
    ++context_.networkThreads;
    io_.run();
    --context_.networkThreads;
}

void Server::stop() {
    // Only the first call goes on, so the destructor may follow an explicit stop(). The flag is
    // set before the post, so an accept that completes in between already sees it. The closing is
    // posted because stop() may be called from any thread, and the acceptor and timer are not
    // thread-safe.
    if (context_.stopping.exchange(true))
        return;
    asio::post(io_, [this] {
        boost::system::error_code ignored;
        acceptor_.close(ignored);
        acceptRetry_.cancel();
        context_.closeWaiting();
    });
}

}  // namespace kelvra::http
