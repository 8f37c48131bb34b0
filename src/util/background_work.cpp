/*
 * Keeps one mutex-guarded count of unfinished work: spawn() and track() raise it, finish() lowers
 * it, and drain() sleeps until it is zero.
 */
#include "util/background_work.h"

#include <boost/asio/post.hpp>
#include <exception>
#include <string>

#include "util/log.h"

namespace kelvra {

BackgroundWork::BackgroundWork(boost::asio::thread_pool::executor_type executor)
    : executor_(std::move(executor)) {}

void BackgroundWork::spawn(std::function<void()> work) {
    {
        std::lock_guard lock(mu_);
        ++pending_;
    }
    boost::asio::post(executor_, [this, work = std::move(work)] {
        try {
            work();
        } catch (const std::exception& e) {
            log::line(std::string("background task failed: ") + e.what());
        } catch (...) {
            log::line("background task failed");
        }
        finish();
    });
}

std::shared_ptr<void> BackgroundWork::track() {
    {
        std::lock_guard lock(mu_);
        ++pending_;
    }
    // A shared_ptr runs its deleter even for a null pointer, so the count drops when the last copy
    // goes.
    return std::shared_ptr<void>(nullptr, [this](void*) { finish(); });
}

void BackgroundWork::finish() {
    std::lock_guard lock(mu_);
    // Notifying under the lock keeps drain() from returning, and its caller from destroying idle_,
    // before notify_all() is done.
    if (--pending_ == 0)
        idle_.notify_all();
}

void BackgroundWork::drain() {
    std::unique_lock lock(mu_);
    idle_.wait(lock, [this] { return pending_ == 0; });
}

}  // namespace kelvra
