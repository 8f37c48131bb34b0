#pragma once
// One client connection of the server: reads requests one after another (keep-alive), runs the
// handler of each inline on the thread that read its header, and writes its answer. Header reads
// are asynchronous, and so is the part of an answer the socket does not take at once, so an idle
// or slow connection holds no thread; while its handler runs, the connection belongs to that
// thread, which also reads a requested body synchronously (no other thread is waited for). All
// socket work runs on the connection's strand. Internal to the server.
#include <atomic>
#include <boost/asio/ip/tcp.hpp>

#include "http/types.h"

namespace kelvra::http {

// What every connection of one server shares; owned by the server and outliving its sessions'
// use of it (the server joins its threads before it goes).
struct SessionContext {
    Handler handler;
    // Set when the server stops: a handler waiting for body bytes gives up within 50 ms.
    std::atomic<bool>& stopping;
};

// Starts serving `socket` (whose executor must be a strand); the session keeps itself alive.
void startSession(boost::asio::ip::tcp::socket socket, const SessionContext& context);

}  // namespace kelvra::http
