#pragma once
// A month-digest schedule on a hand-moved clock: it starts at `start`, jumps each wait forward at
// once, and cancels its third wait, so the scheduler crosses the next two month turns and returns.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "webhooks/scheduler.h"

namespace kelvra::test {

inline webhooks::DigestSchedule twoMonthTurnsFrom(webhooks::SystemTime start,
                                                  std::function<void(const std::string&)> fire) {
    struct Clock {
        webhooks::SystemTime now;
        int waits = 0;
    };
    auto clock = std::make_shared<Clock>(Clock{start});
    return {[clock] { return clock->now; },
            [clock](std::chrono::nanoseconds wait) {
                if (++clock->waits > 2)
                    return true;
                clock->now += std::chrono::duration_cast<webhooks::SystemTime::duration>(wait);
                return false;
            },
            std::move(fire)};
}

}  // namespace kelvra::test
