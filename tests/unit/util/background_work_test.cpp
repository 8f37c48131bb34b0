/*
 * Checks that BackgroundWork::drain() blocks until nothing is outstanding, be it spawned tasks,
 * tasks spawned by those tasks, or tokens from track(). The pool is joined only after the drain.
 */
#include "util/background_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

namespace kelvra {
namespace {

TEST(BackgroundWork, DrainWaitsForNestedWorkAndSurvivesFailures) {
    boost::asio::thread_pool threads(2);
    BackgroundWork work(threads.get_executor());
    std::atomic<int> done{0};
    ::testing::internal::CaptureStderr();
    for (int i = 0; i < 4; ++i) {
        // Each outer task spawns its inner one before it ends, so the outstanding work never drops
        // to zero between the two.
        work.spawn([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            work.spawn([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                ++done;
            });
            ++done;
        });
    }
    work.spawn([] { throw std::runtime_error("disk full"); });
    work.drain();
    // Four outer and four nested tasks make 8; the throwing task adds nothing and must not keep
    // drain() from returning.
    EXPECT_EQ(done.load(), 8);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("background task failed: disk full\n"),
              std::string::npos);
    threads.join();
}

TEST(BackgroundWork, DrainWaitsUntilTheLastCopyOfATrackingTokenIsGone) {
    boost::asio::thread_pool threads(1);
    BackgroundWork work(threads.get_executor());
    std::shared_ptr<void> token = work.track();
    std::shared_ptr<void> copy = token;
    // Drained on another thread, because this one still holds the copy that the drain waits for.
    auto drained = std::async(std::launch::async, [&work] { work.drain(); });
    token.reset();
    // A drain that did not wait would be ready here; one that waits is never early.
    EXPECT_EQ(drained.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    copy.reset();
    EXPECT_EQ(drained.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    threads.join();
}

}  // namespace
}  // namespace kelvra
