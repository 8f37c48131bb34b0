#pragma once
// Per-address limiter of failed sign-in and password attempts: 5 failures within a window that
// opens at the first failure and lasts 15 minutes lock the address out until the window closes.
// One instance per process; every operation is atomic under one lock, so any thread may call
// them. runSweeper() removes closed windows every 5 minutes on a thread its owner provides.
#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <stop_token>
#include <string>

namespace kelvra::ratelimit {

inline constexpr int kMaxFailures = 5;
inline constexpr std::chrono::seconds kWindow{15 * 60};
inline constexpr std::chrono::seconds kSweepInterval{5 * 60};

// Answers of the endpoints that consult the limiter (status 429).
inline constexpr const char* kTooManyFailedAttempts =
    "too many failed attempts \xe2\x80\x94 try again later";
inline constexpr const char* kTooManyRequests = "too many requests \xe2\x80\x94 try again later";

using Clock = std::function<std::chrono::steady_clock::time_point()>;

// The real clock.
inline std::chrono::steady_clock::time_point steadyNow() {
    return std::chrono::steady_clock::now();
}

class RateLimiter {
  public:
    // The clock and the sweep interval are replaceable so tests need not sleep.
    explicit RateLimiter(Clock clock = steadyNow,
                         std::chrono::nanoseconds sweepInterval = kSweepInterval);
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
    // Sweeps once per interval until stop is requested, which ends it without waiting out the
    // interval. Blocks the calling thread meanwhile.
    void runSweeper(std::stop_token stop);
    // Number of addresses with an entry.
    std::size_t size() const;

  private:
    struct IpState {
        int failures = 0;
        std::chrono::steady_clock::time_point windowEnd;
    };

    Clock clock_;
    std::chrono::nanoseconds sweepInterval_;
    mutable std::mutex mu_;
    std::map<std::string, IpState> entries_;
};

}  // namespace kelvra::ratelimit
