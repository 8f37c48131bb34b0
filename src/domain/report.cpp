/*
 * Builds the report in two steps. One query fetches the user's tasks that may fall due anywhere
 * between the first and last month; selectTasks then applies the recurrence rule in memory for
 * each month and records positions in that shared list. Completions come separately through
 * forEachHistoryCompletion, which streams them and labels each with its month's position.
 */
#include "domain/report.h"

#include <algorithm>

#include "domain/recurrence.h"

namespace kelvra::domain {

namespace {

// The join is there for the owner condition, since ownership is looked up on the task.
constexpr std::string_view kHistoryCompletions =
    "SELECT c.task_id, c.month, c.completed_at, c.receipt_file, c.amount, c.note, c.skipped\n"
    "FROM completions c\n"
    "JOIN tasks t ON t.id = c.task_id\n"
    "WHERE c.month >= ? AND c.month <= ? AND t.user_id = ?";

using db::Task;

// Every task of the user that may fall due somewhere between `first` and `last`; the interval
// and the archive state are left to the per-month selection.
Result<std::vector<Task>> candidateTasks(db::DB& db, std::int64_t userId, const std::string& first,
                                         const std::string& last) {
    const std::string sql = std::string(db::kTaskSelect) + " WHERE " + dueWindowSql(db) +
                            // Same-second tasks in the order they were made, whatever the index.
                            " AND user_id = ? ORDER BY created_at ASC, id ASC";
    auto tasks = db::queryTasks(db, db.q(sql), {last, first, userId});
    if (!tasks)
        return std::unexpected(wrap("report tasks", tasks.error()));
    return tasks;
}

ReportMonth selectTasks(const std::string& month, bool forecast, const std::vector<Task>& tasks) {
    ReportMonth result{month, forecast, {}};
    for (std::size_t i = 0; i < tasks.size(); ++i) {
        if (forecast && tasks[i].ArchivedAt)
            continue;
        if (taskActiveInMonth(tasks[i], month))
            result.taskIndexes.push_back(i);
    }
    return result;
}

}  // namespace

Result<Report> GetReportData(db::DB& db, std::int64_t userId,
                             const std::vector<std::string>& history,
                             const std::vector<std::string>& forecast) {
    if (history.empty() && forecast.empty())
        return Report{};
    // Relies on ascending lists with history before forecast: history 2024-01 to 2024-03 and
    // forecast 2024-04 to 2024-06 give the window 2024-01 to 2024-06.
    const std::string& first = history.empty() ? forecast.front() : history.front();
    const std::string& last = forecast.empty() ? history.back() : forecast.back();
    auto tasks = candidateTasks(db, userId, first, last);
    if (!tasks)
        return std::unexpected(tasks.error());
    // The tasks move into the report before the selection because the positions refer to
    // report.tasks; reordering or filtering it later would break them.
    Report report{std::move(*tasks), {}};
    report.months.reserve(history.size() + forecast.size());
    for (const std::string& month : history)
        report.months.push_back(selectTasks(month, false, report.tasks));
    for (const std::string& month : forecast)
        report.months.push_back(selectTasks(month, true, report.tasks));
    return report;
}

Status forEachHistoryCompletion(db::DB& db, std::int64_t userId,
                                const std::vector<std::string>& history,
                                const HistoryCompletionFn& each) {
    db::Completion completion;
    auto read =
        db.forEachRow(db.q(kHistoryCompletions), {history.front(), history.back(), userId},
                      [&](const db::RowView& row) {
                          db::scanCompletionInto(row, completion);
                          // The query covers the whole range, so it can return a month that
                          // history leaves out. With history 2024-01 and 2024-03, a completion of
                          // 2024-02 is dropped and one of 2024-03 gets position 1.
                          const auto month = std::ranges::find(history, completion.Month);
                          if (month != history.end())
                              each(static_cast<std::size_t>(month - history.begin()), completion);
                      });
    if (!read)
        return std::unexpected(wrap("report completions query", read.error()));
    return {};
}

}  // namespace kelvra::domain
