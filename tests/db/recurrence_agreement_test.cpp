// The recurrence rule's SQL form against its in-memory form over a grid of tasks and months.
#include <cstdint>
#include <set>
#include <string>

#include "db/tasks.h"
#include "db/users.h"
#include "db_test_helpers.h"
#include "domain/due_tasks.h"
#include "domain/recurrence.h"

// Designated initialisers name only the fields a case sets; the others stay empty on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace kelvra::db {
namespace {

// The month list of the database and the in-memory rule must answer alike for every task this
// system writes, in every month.
class TaskRuleAgreement : public DbTest {};

TEST_F(TaskRuleAgreement, GetTasksMatchesTaskActiveInMonthOverAGrid) {
    auto db = testing::openMigrated(database);
    auto user = CreateUser(*db, "grid", "x", false);
    ASSERT_TRUE(user) << user.error().message;
    std::vector<Task> tasks;
    const std::string starts[] = {"", "2023-11", "2024-02", "2025-12"};
    const std::string ends[] = {"", "2024-06", "2025-12"};
    for (const std::string& start : starts) {
        for (const std::string& end : ends) {
            for (std::int64_t interval : {1, 2, 3, 6, 12}) {
                TaskFields f{
                    .Title = "t", .StartDate = start, .EndDate = end, .Interval = interval};
                auto task = CreateTask(*db, f, user->ID);
                ASSERT_TRUE(task) << task.error().message;
                tasks.push_back(*task);
            }
        }
    }
    // A creation month of the past, so that the rule's "creation month" branch spans year turns.
    mustExec(*db, db->q("UPDATE tasks SET created_at = ? WHERE start_date IS NULL"),
             {std::string("2023-10-31T23:59:59Z")});
    for (Task& t : tasks) {
        if (t.StartDate.empty())
            t.CreatedAt = "2023-10-31T23:59:59Z";
    }

    std::size_t dueSeen = 0;
    for (int year = 2023; year <= 2026; ++year) {
        for (int month = 1; month <= 12; ++month) {
            char text[8];
            std::snprintf(text, sizeof text, "%04d-%02d", year, month);
            auto listed = domain::GetTasks(*db, text, user->ID);
            ASSERT_TRUE(listed) << listed.error().message;
            std::set<std::int64_t> fromSql, inMemory;
            for (const Task& t : *listed)
                fromSql.insert(t.ID);
            for (const Task& t : tasks) {
                if (domain::taskActiveInMonth(t, text))
                    inMemory.insert(t.ID);
            }
            EXPECT_EQ(fromSql, inMemory) << text;
            dueSeen += inMemory.size();
        }
    }
    // The grid is only worth something if it holds both due and not-due pairs.
    EXPECT_GT(dueSeen, 0u);
    EXPECT_LT(dueSeen, tasks.size() * 48);
}

}  // namespace
}  // namespace kelvra::db
