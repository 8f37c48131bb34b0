// The recurrence rule in memory, and the text of its SQL form in each dialect.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string>

#include "db/db.h"
#include "domain/recurrence.h"

// Designated initialisers name only the fields a case sets; the others stay empty on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace kelvra::domain {
namespace {

db::Task taskOf(std::string start, std::string end, std::int64_t interval,
                std::string createdAt = "2025-01-10T09:00:00Z") {
    db::Task t;
    t.StartDate = std::move(start);
    t.EndDate = std::move(end);
    t.Interval = interval;
    t.CreatedAt = std::move(createdAt);
    return t;
}

TEST(TaskActiveInMonth, FollowsStartEndAndInterval) {
    struct Case {
        db::Task task;
        std::set<std::string_view> due;
        std::set<std::string_view> notDue;
    };
    db::Task archived = taskOf("2025-01", "", 1);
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

TEST(RecurrenceSql, YearMonthAndIntervalExpressionsPerDialect) {
    const db::DB sqlite(nullptr, "sqlite");
    const db::DB postgres(nullptr, "postgres");
    EXPECT_EQ(ymExpr(sqlite, "created_at"), "strftime('%Y-%m', created_at)");
    EXPECT_EQ(ymExpr(postgres, "created_at"), "to_char(created_at::timestamp, 'YYYY-MM')");

    EXPECT_EQ(intervalCheckSql(sqlite),
              "(interval <= 1 OR (? - (CAST(SUBSTR(CASE WHEN start_date <> '' THEN start_date ELSE "
              "strftime('%Y-%m', created_at) END, 1, 4) AS INTEGER) * 12 + CAST(SUBSTR(CASE WHEN "
              "start_date <> '' THEN start_date ELSE strftime('%Y-%m', created_at) END, 6, 2) AS "
              "INTEGER) - 1)) % interval = 0)");
    EXPECT_EQ(intervalCheckSql(postgres),
              "(interval <= 1 OR (? - (CAST(SUBSTR(CASE WHEN start_date <> '' THEN start_date ELSE "
              "to_char(created_at::timestamp, 'YYYY-MM') END, 1, 4) AS INTEGER) * 12 + "
              "CAST(SUBSTR(CASE WHEN start_date <> '' THEN start_date ELSE "
              "to_char(created_at::timestamp, 'YYYY-MM') END, 6, 2) AS INTEGER) - 1)) % interval "
              "= 0)");
}

}  // namespace
}  // namespace kelvra::domain
