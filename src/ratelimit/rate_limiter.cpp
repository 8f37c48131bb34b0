/*
 * Keeps a failure count and a window end per address in one map, guarded by mu_. recordFailure
 * opens, restarts or advances an entry, allow only reads it, and recordSuccess or sweep removes
 * it. A closed window no longer blocks even before it is swept.
 */
#include "ratelimit/rate_limiter.h"

#include <utility>

#include "util/sleep_unless_stopped.h"

namespace kelvra::ratelimit {

RateLimiter::RateLimiter(Clock clock, std::chrono::nanoseconds sweepInterval)
    : clock_(std::move(clock)), sweepInterval_(sweepInterval) {}

void RateLimiter::runSweeper(std::stop_token stop) {
    while (!sleepUnlessStopped(stop, sweepInterval_))
        sweep();
}

bool RateLimiter::allow(const std::string& address) const {
    std::lock_guard lock(mu_);
    auto it = entries_.find(address);
    if (it == entries_.end())
        return true;
    return clock_() > it->second.windowEnd || it->second.failures < kMaxFailures;
}

void RateLimiter::recordFailure(const std::string& address) {
    std::lock_guard lock(mu_);
    auto now = clock_();
    auto [it, inserted] = entries_.try_emplace(address);
    IpState& state = it->second;
    // Later failures raise the count but leave windowEnd alone, so repeated attempts do not
    // prolong the window.
    if (inserted || now > state.windowEnd) {
        state = IpState{1, now + kWindow};
    } else {
        ++state.failures;
    }
}

void RateLimiter::recordSuccess(const std::string& address) {
    std::lock_guard lock(mu_);
    entries_.erase(address);
}

void RateLimiter::sweep() {
    std::lock_guard lock(mu_);
    auto now = clock_();
    // Strictly before now, matching allow: an entry at exactly windowEnd still counts and stays.
    std::erase_if(entries_, [now](const auto& entry) { return entry.second.windowEnd < now; });
}

std::size_t RateLimiter::size() const {
    std::lock_guard lock(mu_);
    return entries_.size();
}

}  // namespace kelvra::ratelimit
