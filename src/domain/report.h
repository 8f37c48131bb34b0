#pragma once
// The multi-month report: history months with the tasks due and what was recorded for them,
// forecast months with the tasks that will fall due. Errors are wrapped with the failed step and
// meant for the log. Thread-safe.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "db/completions.h"
#include "db/db.h"
#include "db/tasks.h"

namespace kelvra::domain {

struct ReportMonth {
    std::string Month;
    bool IsForecast = false;
    // The tasks due in the month, oldest first, as positions in Report::tasks: a task falls due
    // in many months of a report and is held once.
    std::vector<std::size_t> taskIndexes;
};

struct Report {
    std::vector<db::Task> tasks;  // every task that may fall due in the window, oldest first
    std::vector<ReportMonth> months;
};

// One month of `history` then `forecast` (each ascending), from one query for the candidate
// tasks of the whole window. Archived tasks count in history months only.
Result<Report> GetReportData(db::DB& db, std::int64_t userId,
                             const std::vector<std::string>& history,
                             const std::vector<std::string>& forecast);

// Called with the position of the record's month in `history`. The record is reused from one
// call to the next, so the callee copies what it keeps.
using HistoryCompletionFn = std::function<void(std::size_t, const db::Completion&)>;

// Every completion of the history months (ascending, not empty), from one query over the whole
// range, in the order its rows arrive. A report holds tens of thousands of them, and a caller
// that writes each one out as it comes needs to hold none.
Status forEachHistoryCompletion(db::DB& db, std::int64_t userId,
                                const std::vector<std::string>& history,
                                const HistoryCompletionFn& each);

}  // namespace kelvra::domain
