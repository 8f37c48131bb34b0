/*
 * Wires the server, the API and the thread pools together and controls their life. Members are
 * built in the order the class declares them, so the pools, loop and limiter exist before the API
 * and server that refer to them, and the threads that use them start last. Callers run listen(),
 * start() and wait(); stop() then takes everything down in dependency order.
 */
#include "app/service.h"

#include <utility>

#include "app/router.h"
#include "webhooks/scheduler.h"

namespace kelvra::app {

Service::Service(db::DB& db, ServiceOptions options)
    : options_(std::move(options)),
      workers_(http::kWorkerThreads),
      hashing_(http::hashingThreads()),
      backgroundThreads_(kBackgroundThreads),
      background_(backgroundThreads_.get_executor()),
      limiter_(options_.limiterClock),
      api_({.db = db,
            .limiter = limiter_,
            .background = background_,
            .deliveries = deliveries_,
            .receiptsDir = options_.receiptsDir,
            .secret = options_.secret,
            .secure = options_.secureCookies,
            .trustProxy = options_.trustProxyHeaders}),
      server_(buildRouter(api_, options_.secureCookies), http::WorkPools{workers_, hashing_},
              http::ServerOptions{options_.deadlines}),
      deliveryThread_([this] { deliveries_.run(); }),
      sweeper_([this](std::stop_token stop) { limiter_.runSweeper(std::move(stop)); }),
      digestScheduler_([this, &db](std::stop_token stop) {
          webhooks::runMonthDigestScheduler(
              webhooks::monthDigestSchedule(deliveries_, background_, db, std::move(stop)));
      }) {}

Service::~Service() {
    stop();
}

Status Service::listen(std::string_view host, std::string_view port) {
    return server_.listen(host, port);
}

unsigned short Service::port() const {
    return server_.port();
}

void Service::start() {
    const unsigned count =
        options_.networkThreads != 0 ? options_.networkThreads : http::networkThreads();
    // Every network thread runs the same server.
    for (unsigned i = 0; i < count; ++i)
        networkThreads_.emplace_back([this] { server_.run(); });
}

void Service::wait() {
    joinNetworkThreads();
}

void Service::joinNetworkThreads() {
    for (std::thread& thread : networkThreads_)
        thread.join();
    // Emptied so that stop() after wait() finds nothing to join; joining a thread twice throws.
    networkThreads_.clear();
}

void Service::stop() {
    // The flag is set on the first call, so the destructor can follow an explicit stop().
    if (std::exchange(stopped_, true))
        return;
    server_.stop();
    joinNetworkThreads();
    workers_.join();
    hashing_.join();

    // Both are asked to stop before either is joined, so they wind down side by side.
    sweeper_.request_stop();
    digestScheduler_.request_stop();
    sweeper_.join();
    digestScheduler_.join();

    // Background work may still be waiting on deliveries, so the loop has to keep running until
    // this drain is over.
    background_.drain();
    backgroundThreads_.join();

    deliveries_.stop();
    deliveryThread_.join();
}

}  // namespace kelvra::app
