/*
 * Builds a user's report month by month, past and forecast. GetReportData loads the tasks for the
 * whole span with one query and the completions of the history months with another, then
 * buildMonth shares them out in memory, so the number of queries does not grow with the number of
 * months. Months are compared as text, which works for the zero-padded form "2024-03". Both lists
 * must be in ascending order with history before forecast, because only their first and last
 * entries bound the queries.
 */
#include "db/report.h"

#include <cstdio>
#include <map>

#include "util/parse_int.h"

namespace kelvra::db {

namespace {

constexpr std::string_view kTaskColumns =
    "SELECT id, title, description, type, metadata, created_at, start_date, end_date, user_id, "
    "interval, archived_at FROM tasks";

// completions has no user column, so the join to tasks is what limits the rows to one user. Both
// month bounds are inclusive.
constexpr std::string_view kHistoryCompletions =
    "SELECT c.task_id, c.month, c.completed_at, c.receipt_file, c.amount, c.note, c.skipped\n"
    "FROM completions c\n"
    "JOIN tasks t ON t.id = c.task_id\n"
    "WHERE c.month >= ? AND c.month <= ? AND t.user_id = ?";

using CompletionsByMonth = std::map<std::string, std::vector<Completion>, std::less<>>;

// Every task of the user that may fall due somewhere between `first` and `last`; the interval
// and the archive state are left to the per-month selection.
Result<std::vector<Task>> candidateTasks(DB& db, std::int64_t userId, const std::string& first,
                                         const std::string& last) {
    // Keeps tasks whose lifetime overlaps the span. Text comparison makes a full date sort after
    // its own month: with first "2024-03", an end_date of "2024-03-15" is kept and "2024-02-28" is
    // dropped. A null or empty end_date means no end.
    const std::string sql = std::string(kTaskColumns) + " WHERE " + taskStartMonthExpr(db) +
                            " <= ? AND (end_date IS NULL OR end_date = '' OR end_date >= ?)" +
                            " AND user_id = ? ORDER BY created_at ASC";
    // The order of the arguments follows the placeholders: the start is held against last, the end
    // against first.
    auto rows = db.query(db.q(sql), {last, first, userId});
    if (!rows)
        return std::unexpected(wrap("report tasks query", rows.error()));
    std::vector<Task> tasks;
    tasks.reserve(rows->size());
    for (const Row& row : *rows) {
        auto task = scanTask(row);
        if (!task)
            return std::unexpected(wrap("report task scan", task.error()));
        tasks.push_back(std::move(*task));
    }
    return tasks;
}

Result<CompletionsByMonth> historyCompletions(DB& db, std::int64_t userId, const std::string& first,
                                              const std::string& last) {
    auto rows = db.query(db.q(kHistoryCompletions), {first, last, userId});
    if (!rows)
        return std::unexpected(wrap("report completions query", rows.error()));
    CompletionsByMonth byMonth;
    for (const Row& row : *rows) {
        Completion c = scanCompletion(row);
        // The map copies the month as its key before push_back moves the completion away. Months
        // without completions get no entry.
        byMonth[c.Month].push_back(std::move(c));
    }
    return byMonth;
}

// Selects one month's tasks from the shared list, copying them since a task can appear in several
// months.
ReportMonth buildMonth(const std::string& month, bool forecast, const std::vector<Task>& tasks,
                       CompletionsByMonth& completions) {
    ReportMonth result{month, forecast, {}, {}};
    for (const Task& task : tasks) {
        // Archived tasks are left out of forecasts only; a history month still shows them if they
        // were active then.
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

void ReportMonth::toJson(json::Writer& w) const {
    w.beginObject();
    w.member("month", Month);
    w.member("is_forecast", IsForecast);
    w.key("tasks");
    json::write(w, Tasks);
    w.key("completions");
    json::write(w, Completions);
    w.endObject();
}

// Shifts a month by delta, which may be negative, by counting months from year 0. "2024-11" plus 3
// gives n = 24301, so year 2025, remainder 1, hence "2025-02". The year comes from the first four
// characters and the month from the last two; a part that does not parse counts as 0.
std::string addReportMonth(std::string_view month, int delta) {
    const auto year = parseDecimal<std::int64_t>(month.substr(0, 4)).value_or(0);
    // The size check matters: for a text shorter than two characters, size minus 2 would wrap
    // around and substr would throw.
    const auto monthOfYear =
        parseDecimal<std::int64_t>(month.substr(month.size() < 2 ? 0 : month.size() - 2))
            .value_or(0);
    const std::int64_t n = 12 * year + monthOfYear + delta - 1;
    // Floor division keeps months before year 0 in range 1..12.
    const std::int64_t resultYear = n >= 0 ? n / 12 : (n - 11) / 12;
    // The added 1 undoes the 1 taken off in n, which made January remainder 0.
    const std::int64_t resultMonth = n - resultYear * 12 + 1;
    char text[48];  // room for any 64-bit year
    std::snprintf(text, sizeof text, "%04lld-%02lld", static_cast<long long>(resultYear),
                  static_cast<long long>(resultMonth));
    return text;
}

Result<std::vector<ReportMonth>> GetReportData(DB& db, std::int64_t userId,
                                               const std::vector<std::string>& history,
                                               const std::vector<std::string>& forecast) {
    // Also guards the lines below, where front() and back() need at least one non-empty list.
    if (history.empty() && forecast.empty())
        return std::vector<ReportMonth>{};
    const std::string& first = history.empty() ? forecast.front() : history.front();
    const std::string& last = forecast.empty() ? history.back() : forecast.back();
    auto tasks = candidateTasks(db, userId, first, last);
    if (!tasks)
        return std::unexpected(tasks.error());
    CompletionsByMonth completions;
    // A forecast has no completions, so without history the query is skipped and the map stays
    // empty.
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

}  // namespace kelvra::db
