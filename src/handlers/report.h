#pragma once
// The report's default anchor. Pure apart from reading the process's time zone (TZ); thread-safe.
#include <ctime>
#include <string>

namespace kelvra::handlers {

// The YearMonth of `at` in the server's local time zone, which is what "this month" means to
// the people reading the report, rather than the UTC month.
std::string localYearMonth(std::time_t at);

}  // namespace kelvra::handlers
