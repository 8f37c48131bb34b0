// The recurrence rule in memory, the month index and the default amount.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "db/tasks.h"

// Designated initialisers name only the fields a case sets; the others stay empty on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace kelvra::db {
namespace {

TEST(TaskMonthIndex, CountsMonthsAndZeroesMalformedParts) {
    const std::pair<std::string_view, std::int64_t> cases[] = {
        {"2025-03", 24302},
        {"2025-01", 24300},
        {"2000-01", 24000},
        {"2024-12", 24299},
        {"0000-01", 0},
        {"2025-3", 0},                         // shorter than seven characters
        {"", 0},                               //
        {"abcd-05", 4},                        // letters in the year count as 0
        {"2025-xx", 24299},                    // ... and in the month
        {"-001-01", -12},                      // a signed year
        {"2025-+3", 24302},                    // a signed month
        {"2025-123", 24422},                   // everything from the sixth character on
        {"2025-99999999999999999999", 24299},  // out of range counts as 0
    };
    for (const auto& [month, index] : cases)
        EXPECT_EQ(monthIndex(month), index) << month;
}

Task taskOf(std::string start, std::string end, std::int64_t interval,
            std::string createdAt = "2025-01-10T09:00:00Z") {
    Task t;
    t.StartDate = std::move(start);
    t.EndDate = std::move(end);
    t.Interval = interval;
    t.CreatedAt = std::move(createdAt);
    return t;
}

TEST(TaskActiveInMonth, FollowsStartEndAndInterval) {
    struct Case {
        Task task;
        std::set<std::string_view> due;
        std::set<std::string_view> notDue;
    };
    Task archived = taskOf("2025-01", "", 1);
    archived.ArchivedAt = "2025-02-01T00:00:00Z";
    const Case cases[] = {
        {taskOf("2025-01", "", 3),
         {"2025-01", "2025-04", "2025-07", "2025-10", "2026-01"},
         {"2025-02", "2025-03", "2024-10", "2024-12"}},
        {taskOf("2024-11", "", 12),
         {"2024-11", "2025-11", "2026-11"},
         {"2025-10", "2025-12", "2024-10"}},
        // Without a start date the creation month starts it.
        {taskOf("", "", 1, "2025-03-15T09:00:00Z"), {"2025-03", "2025-04"}, {"2025-02"}},
        {taskOf("2025-05", "", 1, "2025-01-02T00:00:00Z"), {"2025-05"}, {"2025-04"}},
        // The end month is included; an end before the start never falls due.
        {taskOf("2025-01", "2025-06", 1), {"2025-06"}, {"2025-07"}},
        {taskOf("2025-06", "2025-01", 1), {}, {"2025-01", "2025-06"}},
        // Across a year turn with a two-month step.
        {taskOf("2024-11", "", 2), {"2025-01", "2025-03"}, {"2024-12", "2025-02"}},
        {taskOf("2025-01", "", 6), {"2025-07", "2026-01"}, {"2025-06", "2025-08", "2026-02"}},
        // An interval of 0 or below counts as 1; archive time and owner are not looked at.
        {taskOf("2025-01", "", 0), {"2025-02", "2025-03"}, {}},
        {taskOf("2025-01", "", -4), {"2025-02"}, {}},
        {archived, {"2025-05"}, {}},
        // No start date and a creation time too short: the start is empty, below every month.
        {taskOf("", "", 1, "2025"), {"0000-01", "2025-05"}, {}},
    };
    for (const auto& c : cases) {
        for (auto month : c.due)
            EXPECT_TRUE(taskActiveInMonth(c.task, month))
                << c.task.StartDate << "/" << c.task.Interval << " in " << month;
        for (auto month : c.notDue)
            EXPECT_FALSE(taskActiveInMonth(c.task, month))
                << c.task.StartDate << "/" << c.task.Interval << " in " << month;
    }
}

TEST(TaskExtractAmount, OnlyAStringAmountOfAnObjectCounts) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"({"amount":"12.50"})", "12.50"},
        {R"({ "note": [1, {"amount":"9"}], "amount" : "7" })", "7"},
        {R"({"amount":"1\u00e9\"x"})", "1\xC3\xA9\"x"},  // escapes resolved
        {R"({"amount":"1","amount":"2"})", "2"},         // the later member wins
        {R"({"amount":12.5})", ""},
        {R"({"amount":null})", ""},
        {R"({"amount":{"value":"3"}})", ""},
        {R"({"Amount":"5"})", ""},  // member names are exact
        {R"({})", ""},
        {"null", ""},
        {R"(["amount","5"])", ""},
        {R"("amount")", ""},
        {R"({"amount":"5"} x)", ""},
        {R"({"amount":"5")", ""},
        {"", ""},
    };
    for (const auto& [metadata, amount] : cases)
        EXPECT_EQ(extractAmount(metadata), amount) << metadata;

    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    EXPECT_EQ(extractAmount("{\"deep\":" + deep + ",\"amount\":\"3\"}"), "3");
}

}  // namespace
}  // namespace kelvra::db
