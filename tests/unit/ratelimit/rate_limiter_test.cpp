#include "ratelimit/rate_limiter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace kelvra::ratelimit {
namespace {

using namespace std::chrono_literals;
using TimePoint = std::chrono::steady_clock::time_point;

// A limiter on a clock that moves only when the test says so; nothing runs its sweeper.
struct LimiterOnFakeClock : ::testing::Test {
    void advance(std::chrono::seconds by) { now = now.load() + by; }
    void fail(const std::string& address, int times) {
        for (int i = 0; i < times; ++i)
            limiter.recordFailure(address);
    }

    std::atomic<TimePoint> now{TimePoint{} + 1000h};
    RateLimiter limiter{[this] { return now.load(); }, 24h};
};

TEST_F(LimiterOnFakeClock, FifthFailureLocksTheAddressOut) {
    fail("203.0.113.7", 4);
    EXPECT_TRUE(limiter.allow("203.0.113.7"));
    fail("203.0.113.7", 1);
    EXPECT_FALSE(limiter.allow("203.0.113.7"));
    EXPECT_TRUE(limiter.allow("203.0.113.8"));  // other addresses are unaffected
}

TEST_F(LimiterOnFakeClock, WindowRunsFromTheFirstFailure) {
    fail("a", 1);
    advance(14min);
    fail("a", 4);  // later failures do not push the window back
    EXPECT_FALSE(limiter.allow("a"));
    advance(1min);
    EXPECT_FALSE(limiter.allow("a"));  // exactly at the window's end it is still closed
    advance(1s);
    EXPECT_TRUE(limiter.allow("a"));

    fail("a", 1);  // after the window, a failure starts a fresh one with a count of one
    EXPECT_TRUE(limiter.allow("a"));
    fail("a", 3);
    EXPECT_TRUE(limiter.allow("a"));
    fail("a", 1);
    EXPECT_FALSE(limiter.allow("a"));
}

TEST_F(LimiterOnFakeClock, SuccessForgetsEveryFailure) {
    fail("a", 5);
    limiter.recordSuccess("a");
    EXPECT_TRUE(limiter.allow("a"));
    fail("a", 4);
    EXPECT_TRUE(limiter.allow("a"));
    EXPECT_EQ(limiter.size(), 1u);
}

TEST_F(LimiterOnFakeClock, SweepRemovesOnlyClosedWindows) {
    fail("old", 5);
    advance(10min);
    fail("recent", 1);
    advance(5min);
    limiter.sweep();  // "old" closes exactly now: kept
    EXPECT_EQ(limiter.size(), 2u);
    advance(1s);
    limiter.sweep();
    EXPECT_EQ(limiter.size(), 1u);
    EXPECT_TRUE(limiter.allow("old"));
    advance(10min);
    limiter.sweep();
    EXPECT_EQ(limiter.size(), 0u);
}

bool eventually(const std::function<bool()>& condition) {
    for (int i = 0; i < 500 && !condition(); ++i)
        std::this_thread::sleep_for(10ms);
    return condition();
}

TEST(RateLimiterSweeper, SweepsOnItsIntervalUntilStopped) {
    std::atomic<TimePoint> now{TimePoint{} + 1000h};
    RateLimiter limiter([&] { return now.load(); }, 5ms);
    std::jthread sweeper([&](std::stop_token stop) { limiter.runSweeper(stop); });
    limiter.recordFailure("a");
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(limiter.size(), 1u);  // window still open
    now = now.load() + kWindow + 1s;
    EXPECT_TRUE(eventually([&] { return limiter.size() == 0; }));

    sweeper.request_stop();
    sweeper.join();
    limiter.recordFailure("b");
    now = now.load() + kWindow + 1s;
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(limiter.size(), 1u);  // no sweep after the stop
}

TEST(RateLimiterSweeper, AStopDoesNotWaitForTheInterval) {
    RateLimiter limiter;
    std::jthread sweeper([&](std::stop_token stop) { limiter.runSweeper(stop); });
    auto start = std::chrono::steady_clock::now();
    sweeper.request_stop();
    sweeper.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(RateLimiterTexts, Answers) {
    EXPECT_STREQ(kTooManyFailedAttempts, "too many failed attempts — try again later");
    EXPECT_STREQ(kTooManyRequests, "too many requests — try again later");
}

}  // namespace
}  // namespace kelvra::ratelimit
