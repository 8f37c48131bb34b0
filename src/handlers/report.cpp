#include "handlers/report.h"

#include <array>
#include <string>
#include <vector>

#include "auth/middleware.h"
#include "domain/report.h"
#include "domain/year_month.h"
#include "handlers/json_shapes.h"
#include "http/json_response.h"
#include "util/memory.h"

namespace kelvra::handlers {

namespace {

constexpr std::array<int, 6> kHistoryOffsets = {-6, -5, -4, -3, -2, -1};
constexpr std::array<int, 3> kForecastOffsets = {1, 2, 3};

template <std::size_t N>
std::vector<std::string> monthsAround(const std::string& anchor, const std::array<int, N>& deltas) {
    std::vector<std::string> months;
    for (int delta : deltas)
        months.push_back(domain::addMonths(anchor, delta));
    return months;
}

// About the JSON of one completion, rounded up.
constexpr std::size_t kCompletionLength = 128;

// Each month's completions as a JSON array, written while their rows are read rather than held as
// records: a report carries tens of thousands. Forecast months get an empty array.
Result<std::vector<json::Writer>> completionsByMonth(db::DB& db, std::int64_t userId,
                                                     const std::vector<std::string>& history,
                                                     const domain::Report& report) {
    std::vector<json::Writer> months(report.months.size());
    for (std::size_t m = 0; m < months.size(); ++m) {
        // A task has at most one record a month, and nearly all records are of tasks that may
        // fall due in the report's window.
        if (m < history.size())
            months[m].reserve(report.tasks.size() * kCompletionLength);
        months[m].beginArray();
    }
    auto read = domain::forEachHistoryCompletion(
        db, userId, history, [&months](std::size_t m, const db::Completion& completion) {
            json::write(months[m], completion);
        });
    if (!read)
        return std::unexpected(read.error());
    for (json::Writer& month : months)
        month.endArray();
    return months;
}

void writeReport(db::DB& db, std::int64_t userId, const std::string& anchor, http::Response& res) {
    const std::vector<std::string> history = monthsAround(anchor, kHistoryOffsets);
    auto report =
        domain::GetReportData(db, userId, history, monthsAround(anchor, kForecastOffsets));
    if (!report)
        return http::writeServerError(res, "failed to load report data", report.error());
    auto completions = completionsByMonth(db, userId, history, *report);
    if (!completions)
        return http::writeServerError(res, "failed to load report data", completions.error());
    http::writeJSON(res, ReportAnswer{*report, *completions});
}

}  // namespace

std::string localYearMonth(std::time_t at) {
    std::tm local{};
    localtime_r(&at, &local);
    char text[16];
    std::strftime(text, sizeof text, "%Y-%m", &local);
    return text;
}

void ReportHandler::GetReport(http::Request& req, http::Response& res) {
    std::string anchor = req.query("anchor");
    if (anchor.empty())
        anchor = localYearMonth(std::time(nullptr));
    if (!domain::isValidYearMonth(anchor))
        return http::writeError(res, "anchor must be YYYY-MM format", 400);
    writeReport(db, auth::currentUser(req).UserID, anchor, res);
    // The report's rows and records were many small allocations, freed by now; without this a
    // burst of reports leaves the process holding their pages.
    memory::releaseFreeMemory();
}

}  // namespace kelvra::handlers
