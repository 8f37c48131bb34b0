#pragma once
// The composition root: the whole service built on one database, and the owner of every thread and
// background context it runs on. No other module starts a thread or keeps a static context; each
// takes the pool, loop or stop token it needs from here.
//
// Threads, all owned here:
//   network threads     connections (one per core unless ServiceOptions says), started by start(),
//                       and blocking request work while one of them stays free
//   worker pool         blocking request work beyond that: database, files (http::kWorkerThreads)
//   hashing pool        password hashing (http::hashingThreads())
//   background pool     work no request waits for: audit records, token last-used times, webhook
//                       firing (kBackgroundThreads)
//   delivery loop       every webhook delivery: tests a request awaits, task events and month
//                       digests; those nobody awaits count as background work (one thread)
//   sweeper             the login limiter's sweep every 5 minutes (one thread)
//   digest scheduler    the month digest at 08:00 UTC on the 1st (one thread)
// The pools, the loop, the sweeper and the scheduler start when the service is built.
//
// stop() ends them in this order: stop accepting and close connections that wait on their clients;
// let running requests end (network threads, then worker and hashing pools joined); stop the
// sweeper and the scheduler; drain the background work, so pending audit records are written and
// the deliveries it started on the loop have ended, and join its pool; stop and join the delivery
// loop. Building and stopping the service many times in
// one process leaves no thread behind.
//
// Thread-safety: listen(), start(), wait() and stop() belong to the thread that owns the service;
// the parts it hands out are thread-safe. The database must outlive the service.
#include <boost/asio/thread_pool.hpp>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "db/db.h"
#include "handlers/routes.h"
#include "http/limits.h"
#include "http/server.h"
#include "ratelimit/rate_limiter.h"
#include "util/background_work.h"
#include "util/error.h"
#include "webhooks/delivery.h"

namespace kelvra::app {

// Threads of the background pool. Deliveries run on the loop instead, so slow receivers cannot
// hold up audit records.
inline constexpr unsigned kBackgroundThreads = 8;

struct ServiceOptions {
    std::string receiptsDir;
    std::string secret;  // the session secret
    bool secureCookies = false;
    bool trustProxyHeaders = false;
    unsigned networkThreads = 0;  // 0: http::networkThreads()
    http::Deadlines deadlines = {};
    ratelimit::Clock limiterClock = ratelimit::steadyNow;
};

class Service {
  public:
    Service(db::DB& db, ServiceOptions options);
    ~Service();  // stop()
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Binds the listening socket; the error names the address, as http::Server::listen does.
    Status listen(std::string_view host, std::string_view port);
    unsigned short port() const;
    // Starts the network threads and returns at once.
    void start();
    // Blocks until serving has ended on every network thread.
    void wait();
    // Ends everything in the order stated above; later calls do nothing.
    void stop();

    // For tests: waits until the background work started so far has finished.
    void settle() { background_.drain(); }
    BackgroundWork& background() { return background_; }
    webhooks::DeliveryLoop& deliveries() { return deliveries_; }

  private:
    void joinNetworkThreads();

    ServiceOptions options_;
    // Threads and loops first: the parts built on them below go before them on destruction.
    boost::asio::thread_pool workers_;
    boost::asio::thread_pool hashing_;
    boost::asio::thread_pool backgroundThreads_;
    BackgroundWork background_;
    webhooks::DeliveryLoop deliveries_;
    ratelimit::RateLimiter limiter_;

    handlers::Api api_;
    http::Server server_;

    std::jthread deliveryThread_;
    std::jthread sweeper_;
    std::jthread digestScheduler_;
    std::vector<std::thread> networkThreads_;
    bool stopped_ = false;
};

}  // namespace kelvra::app
