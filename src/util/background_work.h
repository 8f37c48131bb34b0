#pragma once
// Work no request waits for (audit records, token last-used times, webhook firing). It runs on an
// executor the composition root owns, so it cannot starve request handling; each task logs its own
// failure. Thread-safe. The executor's threads must stay up until drain() has returned, and this
// object must outlive every task it started.
#include <boost/asio/thread_pool.hpp>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace kelvra {

class BackgroundWork {
  public:
    explicit BackgroundWork(boost::asio::thread_pool::executor_type executor);
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    void spawn(std::function<void()> work);

    // Blocks until every task spawned so far, and any they spawned, has finished.
    void drain();

  private:
    void finish();

    boost::asio::thread_pool::executor_type executor_;
    std::mutex mu_;
    std::condition_variable idle_;
    long pending_ = 0;
};

}  // namespace kelvra
