#pragma once
// The cancellable context that long-lived background work (the login limiter's sweeper, the
// digest scheduler) watches. Cancelling is final and wakes every waiter at once. Thread-safe; the
// stop tokens it hands out stay usable after the context itself is gone.
#include <chrono>
#include <stop_token>

namespace kelvra {

// Sleeps for up to `duration`; returns early when stop is requested on the token. True when stop
// was requested (before or during the wait).
bool sleepUnlessStopped(std::stop_token token, std::chrono::nanoseconds duration);

class BackgroundContext {
  public:
    void cancel() { source_.request_stop(); }
    bool cancelled() const { return source_.stop_requested(); }
    std::stop_token token() const { return source_.get_token(); }

    // Waits up to `duration`; true when the context was cancelled before or during the wait.
    bool wait_for(std::chrono::nanoseconds duration) const {
        return sleepUnlessStopped(token(), duration);
    }

  private:
    std::stop_source source_;
};

}  // namespace kelvra
