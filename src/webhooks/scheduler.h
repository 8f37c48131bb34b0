#pragma once
// The month digest scheduler: wakes at 08:00:00 UTC on the 1st of every month and runs the digest
// of the month that has just begun. No firing at start, no catching up on missed months, and never
// two firings for one month in one process, even when the wall clock is set back.
#include <chrono>
#include <functional>
#include <stop_token>
#include <string>

#include "db/db.h"
#include "util/background_work.h"
#include "webhooks/delivery.h"

namespace kelvra::webhooks {

using SystemTime = std::chrono::system_clock::time_point;

// 08:00:00 UTC on the 1st of the month after the UTC month of `now`.
SystemTime nextDigestFiring(SystemTime now);

// What the loop runs on; tests replace each part to drive month turns without waiting.
struct DigestSchedule {
    std::function<SystemTime()> now;
    // Waits the given time on a relative timer; true when the wait was cancelled.
    std::function<bool(std::chrono::nanoseconds)> sleep;
    std::function<void(const std::string& month)> fire;
};

// Runs until a wait is cancelled, logging "firing month.digest for <YYYY-MM>" before each firing.
void runMonthDigestScheduler(const DigestSchedule& schedule);

// The service's schedule: the system clock, waits that a stop request on `stop` cancels, and
// FireMonthDigest with its deliveries on `loop`, counted as work of `background`. `loop`,
// `background` and `db` must outlive it.
DigestSchedule monthDigestSchedule(DeliveryLoop& loop, BackgroundWork& background, db::DB& db,
                                   std::stop_token stop);

}  // namespace kelvra::webhooks
