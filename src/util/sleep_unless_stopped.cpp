#include "util/sleep_unless_stopped.h"

#include <condition_variable>
#include <mutex>

namespace kelvra {

bool sleepUnlessStopped(std::stop_token token, std::chrono::nanoseconds duration) {
    std::mutex mu;
    std::condition_variable_any wake;
    std::unique_lock lock(mu);
    // Only a stop request wakes this waiter; the predicate makes spurious wake-ups harmless.
    return wake.wait_for(lock, token, duration, [] { return false; }) || token.stop_requested();
}

}  // namespace kelvra
