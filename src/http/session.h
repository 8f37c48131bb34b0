#pragma once
// One client connection of the server, served by one coroutine on the connection's strand: it
// reads requests one after another (keep-alive), runs each request's handler chain and writes
// the answer. Every wait on the client is asynchronous and has a deadline, so a slow or idle
// client holds no thread. The handler chain starts where the context's placement says (the
// network thread without one) and moves where its route asks: blocking work stays on the network
// thread while another one is free, and goes to the worker pool otherwise. Where it must wait for
// the body or an outside completion it is stopped, the wait happens here, and the chain runs
// again (see Suspend in types.h). Internal to the server.
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "http/header_budget.h"
#include "http/limits.h"
#include "http/types.h"

namespace kelvra::http {

// A live connection as the server sees it when stopping.
class Connection {
  public:
    virtual ~Connection() = default;
    // Closes the connection if it is waiting on its client rather than serving a request.
    virtual void closeIfWaiting() = 0;
};

// What every connection of one server shares; owned by the server, which outlives its sessions
// (it joins its threads before it goes). Thread-safe.
class SessionContext {
  public:
    // `placement` may be empty: every chain then starts on the network thread.
    SessionContext(Handler handler, Placement placement, Deadlines deadlines,
                   boost::asio::thread_pool& workers, boost::asio::thread_pool& hashing);

    const Handler handler;
    const Placement placement;
    const Deadlines deadlines;
    HeaderBudget headerBudget;
    boost::asio::thread_pool& workers;
    boost::asio::thread_pool& hashing;
    std::atomic<bool> stopping{false};

    // Network threads running the loop now; Server::run() counts itself in and out.
    std::atomic<unsigned> networkThreads{0};
    // Takes a network thread for blocking work, saving the hand-off to the worker pool and back
    // (most of a short read's cost), when another network thread stays free for every other
    // connection's reads, writes and deadlines; false when none can be spared. A taken slot is
    // given back with giveBackNetworkThread().
    bool takeSpareNetworkThread();
    void giveBackNetworkThread();

    void add(const std::shared_ptr<Connection>& connection);
    void remove(const Connection* connection);
    // Every registered connection that is waiting on its client is closed.
    void closeWaiting();

  private:
    std::atomic<unsigned> blockingOnNetwork_{0};
    std::mutex mu_;
    std::unordered_map<const Connection*, std::weak_ptr<Connection>> live_;
};

// Starts serving `socket` (whose executor must be a strand); the session keeps itself alive.
void startSession(boost::asio::ip::tcp::socket socket, SessionContext& context);

}  // namespace kelvra::http
