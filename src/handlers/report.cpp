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

void writeReport(db::DB& db, std::int64_t userId, const std::string& anchor, http::Response& res) {
    auto report = domain::GetReportData(db, userId, monthsAround(anchor, kHistoryOffsets),
                                        monthsAround(anchor, kForecastOffsets));
    if (!report)
        return http::writeServerError(res, "failed to load report data", report.error());
    http::writeJSON(res, ReportAnswer{*report});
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
