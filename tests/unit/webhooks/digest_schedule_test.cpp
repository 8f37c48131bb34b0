/*
 * Checks how amounts in task metadata are read and added up for the monthly digest, and when that
 * digest fires. The amount tests call the parser and the digest builder directly. The scheduler
 * tests run the real scheduling loop on a fake clock whose waits return at once, so months pass
 * without delay. The loop ends only when a wait reports that it was cancelled, so each fake must
 * cancel at some point.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "webhooks/digest.h"
#include "webhooks/scheduler.h"

namespace kelvra::webhooks {
namespace {

using namespace std::chrono;

SystemTime utc(int y, unsigned m, unsigned d, int h, int min = 0) {
    return sys_days{year{y} / month{m} / day{d}} + hours{h} + minutes{min};
}

// The whole text has to be a number: "12,50", "1e" and " 1" give no value rather than the part
// that could be read. Words and hex that common parsers accept, such as "inf" and "0x10", are
// refused, and "1e999" is out of range for a double.
TEST(DigestAmount, OnlyDecimalNotationCounts) {
    struct Case {
        const char* text;
        std::optional<double> value;
    };
    for (Case c :
         {Case{"10", 10.0}, Case{"2.5", 2.5}, Case{"-3", -3.0}, Case{"+4.", 4.0}, Case{".5", 0.5},
          Case{"1e2", 100.0}, Case{"1.5E-1", 0.15}, Case{"", {}}, Case{".", {}}, Case{"-", {}},
          Case{"12,50", {}}, Case{"€5", {}}, Case{"inf", {}}, Case{"nan", {}}, Case{"0x10", {}},
          Case{"1e", {}}, Case{" 1", {}}, Case{"1e999", {}}}) {
        EXPECT_EQ(amountValue(c.text), c.value) << c.text;
    }
}

db::Task taskWith(std::int64_t id, std::string metadata) {
    db::Task task;
    task.ID = id;
    task.Title = std::string("T").append(std::to_string(id));
    task.Type = "bill";
    task.Metadata = std::move(metadata);
    return task;
}

// 10 and 2.5 add up to "12.50", with the task without an amount adding nothing. A JSON number such
// as 12 does not count, only a string does. 5 and -5 cancel out to zero, which gives an empty
// total.
TEST(DigestAmount, TotalHasTwoDecimalsAndOnlyAboveZero) {
    struct Case {
        std::vector<const char*> metadata;
        std::string total;
    };
    const Case cases[] = {
        {{R"({"amount":"10"})", R"({"amount":"2.5"})", "{}"}, "12.50"},
        {{R"({"amount":"0.005"})"}, "0.01"},
        {{R"({"amount":""})", R"({"amount":"abc"})", R"({"amount":12})"}, ""},
        {{R"({"amount":"5"})", R"({"amount":"-5"})"}, ""},
        {{}, ""},
    };
    for (const Case& c : cases) {
        std::vector<db::Task> tasks;
        for (const char* m : c.metadata)
            tasks.push_back(taskWith(static_cast<std::int64_t>(tasks.size()) + 1, m));
        auto digest = buildDigest("2025-04", tasks, "2025-04-01T08:00:00Z");
        EXPECT_EQ(digest.TotalAmount, c.total);
        // Tasks whose amount does not count are still listed in the digest.
        ASSERT_EQ(digest.Tasks.size(), tasks.size());
    }
    auto digest = buildDigest("2025-04", {taskWith(3, R"({"amount":"7 EUR"})")}, "");
    EXPECT_EQ(digest.Tasks[0].Amount, "7 EUR");  // listed as stored even when it does not count
}

// The result always lies in the month after `now`: at 05:00 on 1 April the answer is 1 May, not
// three hours later. The other cases cover the turn of the year and a leap day.
TEST(DigestSchedule, NextFiringIsEightOClockOnTheFirstOfNextMonth) {
    struct Case {
        SystemTime now;
        SystemTime next;
    };
    for (Case c : {Case{utc(2025, 3, 31, 23), utc(2025, 4, 1, 8)},
                   Case{utc(2025, 4, 1, 5), utc(2025, 5, 1, 8)},
                   Case{utc(2025, 4, 1, 8), utc(2025, 5, 1, 8)},
                   Case{utc(2025, 12, 15, 12), utc(2026, 1, 1, 8)},
                   Case{utc(2024, 2, 29, 0), utc(2024, 3, 1, 8)}}) {
        EXPECT_EQ(nextDigestFiring(c.now), c.next);
    }
}

// A schedule on a hand-moved clock: each wait moves the clock on by the time asked for, until
// `wakeUps` waits have passed; the next wait is cancelled.
struct FakeSchedule {
    SystemTime clock;
    int wakeUps;
    // Holds every wait asked for, including the last one, which is cancelled.
    std::vector<nanoseconds> waits;
    std::vector<std::string> fired;

    // The callbacks hold `this`, so the FakeSchedule must stay in place and outlive the schedule
    // made from it.
    DigestSchedule schedule() {
        return {[this] { return clock; },
                [this](nanoseconds wait) {
                    // Recorded before the check, so with wakeUps at 2 the third wait makes the
                    // size 3 and returns true, which means cancelled.
                    waits.push_back(wait);
                    if (static_cast<int>(waits.size()) > wakeUps)
                        return true;
                    // The system clock may tick more coarsely than nanoseconds, and the sum would
                    // then not convert back without a cast.
                    clock += duration_cast<SystemTime::duration>(wait);
                    return false;
                },
                [this](const std::string& month) { fired.push_back(month); }};
    }
};

TEST(DigestSchedule, FiresAtEachMonthTurnAndStopsWhenCancelled) {
    FakeSchedule fake{utc(2025, 3, 31, 23), 2, {}, {}};
    testing::internal::CaptureStderr();
    runMonthDigestScheduler(fake.schedule());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(fake.fired, (std::vector<std::string>{"2025-04", "2025-05"}));
    // From 31 March 23:00 to 1 April 08:00 is 9 hours, then 30 days to 1 May and 31 days to 1
    // June. The third wait is cancelled, so June does not fire.
    EXPECT_EQ(fake.waits, (std::vector<nanoseconds>{hours(9), days(30), days(31)}));
    EXPECT_NE(log.find(" firing month.digest for 2025-04\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" firing month.digest for 2025-05\n"), std::string::npos) << log;
}

TEST(DigestSchedule, StartBeforeEightOnTheFirstWaitsForNextMonth) {
    FakeSchedule fake{utc(2025, 4, 1, 5), 1, {}, {}};
    testing::internal::CaptureStderr();
    runMonthDigestScheduler(fake.schedule());
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(fake.fired, std::vector<std::string>{"2025-05"});
    // From 1 April 05:00 to 1 May 08:00 is 30 days and 3 hours.
    EXPECT_EQ(fake.waits.front(), hours(24 * 30 + 3));
}

TEST(DigestSchedule, CancelledWaitSendsNothing) {
    FakeSchedule fake{utc(2025, 3, 31, 23), 0, {}, {}};
    runMonthDigestScheduler(fake.schedule());
    EXPECT_TRUE(fake.fired.empty());
}

// Going by the clock alone, 31 March 22:00 would lead to 1 April again. The loop has to remember
// the firing it has done and go on to May.
TEST(DigestSchedule, ClockSetBackNeverFiresAMonthTwice) {
    FakeSchedule fake{utc(2025, 3, 31, 23), 2, {}, {}};
    auto schedule = fake.schedule();
    // A copy of the original callback; calling schedule.fire inside its own replacement would
    // recurse without end.
    auto fire = schedule.fire;
    schedule.fire = [&](const std::string& month) {
        fire(month);
        fake.clock = utc(2025, 3, 31, 22);  // the wall clock jumps back into March
    };
    testing::internal::CaptureStderr();
    runMonthDigestScheduler(schedule);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(fake.fired, (std::vector<std::string>{"2025-04", "2025-05"}));
}

}  // namespace
}  // namespace kelvra::webhooks
