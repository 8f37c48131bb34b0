/*
 * Checks that a BackgroundContext wait returns false after its full time and true once cancelled,
 * and that its token still reports the cancel after the context is destroyed.
 */
#include "util/background.h"

#include <gtest/gtest.h>

#include <future>

namespace kelvra {
namespace {

using namespace std::chrono_literals;

TEST(BackgroundContext, WaitRunsItsFullTimeUnlessCancelled) {
    BackgroundContext context;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(context.wait_for(20ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
    EXPECT_FALSE(context.cancelled());
}

TEST(BackgroundContext, CancelWakesAWaiterEarly) {
    BackgroundContext context;
    auto waiter = std::async(std::launch::async, [&] { return context.wait_for(10min); });
    std::this_thread::sleep_for(10ms);
    context.cancel();
    // Five seconds is far below the ten-minute wait, so a ready future proves that cancel() woke
    // the waiter.
    ASSERT_EQ(waiter.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(waiter.get());
    EXPECT_TRUE(context.cancelled());
    EXPECT_TRUE(context.wait_for(10min));  // already cancelled: no wait at all
}

TEST(BackgroundContext, TokensOutliveTheContext) {
    std::stop_token token;
    {
        BackgroundContext context;
        token = context.token();
        // Cancelled before the scope ends, so the token must carry the stop by itself.
        context.cancel();
    }
    EXPECT_TRUE(sleepUnlessStopped(token, 10min));
}

}  // namespace
}  // namespace kelvra
