#include "domain/report.h"

#include <map>

#include "domain/recurrence.h"

namespace kelvra::domain {

namespace {

constexpr std::string_view kHistoryCompletions =
    "SELECT c.task_id, c.month, c.completed_at, c.receipt_file, c.amount, c.note, c.skipped\n"
    "FROM completions c\n"
    "JOIN tasks t ON t.id = c.task_id\n"
    "WHERE c.month >= ? AND c.month <= ? AND t.user_id = ?";

using db::Completion;
using db::Task;
using CompletionsByMonth = std::map<std::string, std::vector<Completion>, std::less<>>;

// Every task of the user that may fall due somewhere between `first` and `last`; the interval
// and the archive state are left to the per-month selection.
Result<std::vector<Task>> candidateTasks(db::DB& db, std::int64_t userId, const std::string& first,
                                         const std::string& last) {
    const std::string sql = std::string(db::kTaskSelect) + " WHERE " + dueWindowSql(db) +
                            // Same-second tasks in the order they were made, whatever the index.
                            " AND user_id = ? ORDER BY created_at ASC, id ASC";
    auto tasks = db::scanTasks(db.query(db.q(sql), {last, first, userId}));
    if (!tasks)
        return std::unexpected(wrap("report tasks", tasks.error()));
    return tasks;
}

Result<CompletionsByMonth> historyCompletions(db::DB& db, std::int64_t userId,
                                              const std::string& first, const std::string& last) {
    auto rows = db.query(db.q(kHistoryCompletions), {first, last, userId});
    if (!rows)
        return std::unexpected(wrap("report completions query", rows.error()));
    CompletionsByMonth byMonth;
    for (const db::Row& row : *rows) {
        Completion c = db::scanCompletion(row);
        byMonth[c.Month].push_back(std::move(c));
    }
    return byMonth;
}

ReportMonth buildMonth(const std::string& month, bool forecast, const std::vector<Task>& tasks,
                       CompletionsByMonth& completions) {
    ReportMonth result{month, forecast, {}, {}};
    for (const Task& task : tasks) {
        if (forecast && task.ArchivedAt)
            continue;
        if (taskActiveInMonth(task, month))
            result.Tasks.push_back(task);
    }
    if (!forecast) {
        if (auto group = completions.find(month); group != completions.end())
            result.Completions = std::move(group->second);
    }
    return result;
}

}  // namespace

Result<std::vector<ReportMonth>> GetReportData(db::DB& db, std::int64_t userId,
                                               const std::vector<std::string>& history,
                                               const std::vector<std::string>& forecast) {
    if (history.empty() && forecast.empty())
        return std::vector<ReportMonth>{};
    const std::string& first = history.empty() ? forecast.front() : history.front();
    const std::string& last = forecast.empty() ? history.back() : forecast.back();
    auto tasks = candidateTasks(db, userId, first, last);
    if (!tasks)
        return std::unexpected(tasks.error());
    CompletionsByMonth completions;
    if (!history.empty()) {
        auto found = historyCompletions(db, userId, history.front(), history.back());
        if (!found)
            return std::unexpected(found.error());
        completions = std::move(*found);
    }
    std::vector<ReportMonth> months;
    months.reserve(history.size() + forecast.size());
    for (const std::string& month : history)
        months.push_back(buildMonth(month, false, *tasks, completions));
    for (const std::string& month : forecast)
        months.push_back(buildMonth(month, true, *tasks, completions));
    return months;
}

}  // namespace kelvra::domain
