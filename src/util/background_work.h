#pragma once
// Work no request waits for (audit records, token last-used times, webhook firing). It runs on an
// executor the composition root owns, so it cannot starve request handling; each task logs its own
// failure. Work that runs elsewhere (a webhook delivery on the delivery loop) is counted through a
// track() token. Thread-safe. The executor's threads, and whatever runs tracked work, must stay up
// until drain() has returned; this object must outlive every task it started and every token.
#include <boost/asio/thread_pool.hpp>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

namespace kelvra {

class BackgroundWork {
  public:
    explicit BackgroundWork(boost::asio::thread_pool::executor_type executor);
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    void spawn(std::function<void()> work);

    // Counts work that runs elsewhere as pending until the last copy of the returned token is gone.
    std::shared_ptr<void> track();

    // Blocks until every task spawned so far, and any they spawned, has finished, and every token
    // handed out so far is gone.
    void drain();

  private:
    void finish();

    boost::asio::thread_pool::executor_type executor_;
    std::mutex mu_;
    std::condition_variable idle_;
    long pending_ = 0;
};

}  // namespace kelvra
