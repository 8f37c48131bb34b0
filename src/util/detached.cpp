/*
 * Runs tasks on one pool of eight threads, created on first use, and counts what is unfinished.
 * spawn() and track() raise the count under the mutex, finish() lowers it, and drain() waits for
 * zero.
 */
#include "util/detached.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <condition_variable>
#include <exception>
#include <mutex>

#include "util/log.h"

namespace kelvra::detached {

namespace {

struct Pool {
    boost::asio::thread_pool threads{8};
    std::mutex mu;
    std::condition_variable idle;
    long pending = 0;
};

Pool& pool() {
    // Never destroyed: detached work may still run while the process exits.
    static Pool* instance = new Pool;
    return *instance;
}

void finish(Pool& p) {
    std::lock_guard lock(p.mu);
    if (--p.pending == 0)
        p.idle.notify_all();
}

}  // namespace

void spawn(std::function<void()> work) {
    Pool& p = pool();
    {
        std::lock_guard lock(p.mu);
        // Counted before posting, so a task that spawns another raises the count before its own
        // finish(), and drain() sees no zero in between.
        ++p.pending;
    }
    boost::asio::post(p.threads, [&p, work = std::move(work)] {
        try {
            work();
        } catch (const std::exception& e) {
            log::line(std::string("background task failed: ") + e.what());
        } catch (...) {
            log::line("background task failed");
        }
        finish(p);
    });
}

std::shared_ptr<void> track() {
    Pool& p = pool();
    {
        std::lock_guard lock(p.mu);
        ++p.pending;
    }
    return std::shared_ptr<void>(nullptr, [&p](void*) { finish(p); });
}

// Calling this from a spawned task would block for ever, since that task's own count falls only
// after it returns.
void drain() {
    Pool& p = pool();
    std::unique_lock lock(p.mu);
    p.idle.wait(lock, [&p] { return p.pending == 0; });
}

}  // namespace kelvra::detached
