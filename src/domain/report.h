#pragma once
// The multi-month report: history months with the tasks due and what was recorded for them,
// forecast months with the tasks that will fall due. Errors are wrapped with the failed step and
// meant for the log. Thread-safe.
#include <cstdint>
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
    std::vector<db::Completion> Completions;  // every record of the month; none for forecasts
};

struct Report {
    std::vector<db::Task> tasks;  // every task that may fall due in the window, oldest first
    std::vector<ReportMonth> months;
};

// One month of `history` then `forecast` (each ascending), built from two queries: the
// candidate tasks of the whole window and the completions of the whole history range.
// Archived tasks count in history months only.
Result<Report> GetReportData(db::DB& db, std::int64_t userId,
                             const std::vector<std::string>& history,
                             const std::vector<std::string>& forecast);

}  // namespace kelvra::domain
