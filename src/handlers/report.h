#pragma once
// The multi-month report around an anchor month, and its default anchor. Safe to call
// concurrently; the anchor reads the process's time zone (TZ).
#include <ctime>
#include <string>

#include "db/db.h"
#include "http/types.h"

namespace kelvra::handlers {

struct ReportHandler {
    db::DB& db;

    void GetReport(http::Request& req, http::Response& res);
};

// The YearMonth of `at` in the server's local time zone, which is what "this month" means to
// the people reading the report, rather than the UTC month.
std::string localYearMonth(std::time_t at);

}  // namespace kelvra::handlers
