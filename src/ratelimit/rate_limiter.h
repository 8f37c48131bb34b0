#pragma once
// Per-address limiter of failed sign-in and password attempts: 5 failures within a window that
// opens at the first failure and lasts 15 minutes lock the address out until the window closes.
// One instance per process; every operation is atomic under one lock, so any thread may call
// them. A sweeper thread removes closed windows every 5 minutes until the background context is
// cancelled or the limiter is destroyed.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "util/background.h"

namespace kelvra::ratelimit {

inline constexpr int kMaxFailures = 5;
inline constexpr std::chrono::seconds kWindow{15 * 60};
inline constexpr std::chrono::seconds kSweepInterval{5 * 60};

// Answers of the endpoints that consult the limiter (status 429).
inline constexpr const char* kTooManyFailedAttempts =
    "too many failed attempts \xe2\x80\x94 try again later";
inline constexpr const char* kTooManyRequests = "too many requests \xe2\x80\x94 try again later";

using Clock = std::function<std::chrono::steady_clock::time_point()>;

class RateLimiter {
  public:
    // Starts the sweeper. The clock and the interval are replaceable so tests need not sleep.
    explicit RateLimiter(
        const BackgroundContext& context,
        Clock clock = [] { return std::chrono::steady_clock::now(); },
        std::chrono::nanoseconds sweepInterval = kSweepInterval);
    ~RateLimiter();  // stops and joins the sweeper
    RateLimiter(const RateLimiter&) = delete;
    RateLimiter& operator=(const RateLimiter&) = delete;

    // True unless the address has kMaxFailures failures in a window that has not closed.
    bool allow(const std::string& address) const;
    // Counts a failure; the first one after a closed window opens a new window.
    void recordFailure(const std::string& address);
    // Forgets every failure of the address.
    void recordSuccess(const std::string& address);
    // Removes the entries whose window closed before now.
    void sweep();
    // Number of addresses with an entry.
    std::size_t size() const;

  private:
    struct ipState {
        int failures = 0;
        std::chrono::steady_clock::time_point windowEnd;
    };

    void runSweeper(std::stop_token contextStop);

    Clock clock_;
    std::chrono::nanoseconds sweepInterval_;
    mutable std::mutex mu_;
    std::map<std::string, ipState> entries_;
    std::stop_source stopSweeper_;
    std::thread sweeper_;  // last: it starts after the state it uses
};

std::unique_ptr<RateLimiter> newRateLimiter(const BackgroundContext& context);

}  // namespace kelvra::ratelimit
