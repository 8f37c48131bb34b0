#pragma once
// One client connection of the server: reads requests one after another (keep-alive), runs the
// handler for each on the worker pool and writes its answer. All socket work runs on the
// connection's strand; an idle or slow connection holds no thread. Internal to the server.
#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/thread_pool.hpp>
#include <memory>

#include "http/types.h"

namespace kelvra::http {

// What every connection of one server shares; owned by the server and outliving its sessions'
// use of it (the server joins the workers before it goes).
struct SessionContext {
    Handler handler;
    boost::asio::thread_pool& workers;
    std::atomic<bool>& stopping;
};

// Starts serving `socket` (whose executor must be a strand); the session keeps itself alive.
void startSession(boost::asio::ip::tcp::socket socket, const SessionContext& context);

}  // namespace kelvra::http
