/*
 * Checks that sleepUnlessStopped returns false after its full time and true when a stop is
 * requested, whether the request comes during the sleep, before it, or from a source that no
 * longer exists.
 */
#include "util/sleep_unless_stopped.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

namespace kelvra {
namespace {

using namespace std::chrono_literals;

TEST(SleepUnlessStopped, RunsItsFullTimeUnlessStopped) {
    std::stop_source source;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(sleepUnlessStopped(source.get_token(), 20ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
}

TEST(SleepUnlessStopped, AStopRequestWakesTheSleeperEarly) {
    std::stop_source source;
    auto sleeper = std::async(std::launch::async, [token = source.get_token()] {
        return sleepUnlessStopped(token, 10min);
    });
    std::this_thread::sleep_for(10ms);
    source.request_stop();
    // Ready within five seconds of a ten-minute sleep means the stop request ended it.
    ASSERT_EQ(sleeper.wait_for(5s), std::future_status::ready);
    EXPECT_TRUE(sleeper.get());
    EXPECT_TRUE(sleepUnlessStopped(source.get_token(), 10min));  // already stopped: no wait at all
}

TEST(SleepUnlessStopped, TokensOutliveTheirSource) {
    std::stop_token token;
    {
        std::stop_source source;
        token = source.get_token();
        source.request_stop();
    }
    // The stop state is shared with the token, so the request outlasts the source.
    EXPECT_TRUE(sleepUnlessStopped(token, 10min));
}

}  // namespace
}  // namespace kelvra
