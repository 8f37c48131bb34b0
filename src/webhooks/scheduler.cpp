/*
 * Sleeps until the next digest time, fires the digest for that month and repeats until a sleep
 * reports cancellation. The loop reaches clock, timer and firing only through DigestSchedule, and
 * monthDigestSchedule binds these to the real ones.
 */
#include "webhooks/scheduler.h"

#include "domain/year_month.h"
#include "util/log.h"
#include "util/sleep_unless_stopped.h"
#include "util/time.h"
#include "webhooks/digest.h"

namespace kelvra::webhooks {

namespace {

constexpr std::chrono::hours kDigestHour{8};

std::string yearMonthOf(SystemTime t) {
    return std::string(domain::yearMonthOf(utcTimestamp(std::chrono::system_clock::to_time_t(t))));
}

}  // namespace

SystemTime nextDigestFiring(SystemTime now) {
    using namespace std::chrono;
    const year_month_day today{floor<days>(now)};
    // Month arithmetic carries into the year: from 2025-12-15 the result is 2026-01-01 08:00. A
    // start at 07:00 on the 1st already belongs to the new month and so waits for the following
    // one.
    const year_month next = year_month{today.year(), today.month()} + months{1};
    return sys_days{next / 1} + kDigestHour;
}

void runMonthDigestScheduler(const DigestSchedule& schedule) {
    std::string lastFired;
    for (;;) {
        const SystemTime now = schedule.now();
        SystemTime firing = nextDigestFiring(now);
        // A clock set back after a firing must not bring the same month round again.
        while (yearMonthOf(firing) <= lastFired)
            firing = nextDigestFiring(firing);
        const auto wait = std::max(firing - now, SystemTime::duration::zero());
        if (schedule.sleep(wait))
            return;
        // The month comes from the planned firing, not from the clock after waking.
        lastFired = yearMonthOf(firing);
        log::line("firing month.digest for " + lastFired);
        schedule.fire(lastFired);
    }
}

DigestSchedule monthDigestSchedule(DeliveryLoop& loop, BackgroundWork& background, db::DB& db,
                                   std::stop_token stop) {
    return DigestSchedule{
        [] { return std::chrono::system_clock::now(); },
        [stop = std::move(stop)](std::chrono::nanoseconds wait) {
            return sleepUnlessStopped(stop, wait);
        },
        [&loop, &background, &db](const std::string& month) {
            FireMonthDigest(loop, background, db, month);
        },
    };
}

}  // namespace kelvra::webhooks
