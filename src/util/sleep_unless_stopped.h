#pragma once
// The wait of long-lived background loops (the login limiter's sweeper, the digest scheduler): a
// stop request ends it at once. Thread-safe.
#include <chrono>
#include <stop_token>

namespace kelvra {

// Sleeps for up to `duration`; returns early when stop is requested on the token. True when stop
// was requested (before or during the wait).
bool sleepUnlessStopped(std::stop_token token, std::chrono::nanoseconds duration);

}  // namespace kelvra
