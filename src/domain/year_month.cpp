/*
 * Converts YYYY-MM texts to a running month number and back, so that differences and shifts become
 * integer arithmetic. Only isValidYearMonth rejects a text; the others put zero or an empty view
 * in place of what they cannot read.
 */
#include "domain/year_month.h"

#include <cstdio>

#include "util/parse_int.h"

namespace kelvra::domain {

namespace {

// Month texts come from clients and old rows, so indexes far outside any calendar are possible.
std::int64_t wrappingSum(std::int64_t a, std::int64_t b) {
    // Unsigned arithmetic wraps around, where signed overflow would be undefined behaviour.
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

std::int64_t wrappingProduct(std::int64_t a, std::int64_t b) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}

}  // namespace

bool isValidYearMonth(std::string_view s) {
    if (s.size() != kYearMonthLength || s[4] != '-')
        return false;
    if (!parseDecimal<int>(s.substr(0, 4)))
        return false;
    const auto month = parseDecimal<int>(s.substr(5, 2));
    return month && *month >= 1 && *month <= 12;
}

// Counts months from year 0: "2024-03" gives 2024 * 12 + 3 - 1 = 24290. Texts shorter than a
// YearMonth give 0.
std::int64_t monthIndex(std::string_view month) {
    if (month.size() < kYearMonthLength)
        return 0;
    const std::int64_t year = parseDecimal<std::int64_t>(month.substr(0, 4)).value_or(0);
    const std::int64_t mon = parseDecimal<std::int64_t>(month.substr(5)).value_or(0);
    return wrappingSum(wrappingProduct(year, 12), wrappingSum(mon, -1));
}

// Negative when to is the earlier month; "2023-11" to "2024-02" gives 3.
std::int64_t monthsBetween(std::string_view from, std::string_view to) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(monthIndex(to)) -
                                     static_cast<std::uint64_t>(monthIndex(from)));
}

std::string addMonths(std::string_view month, int delta) {
    const auto year = parseDecimal<std::int64_t>(month.substr(0, 4)).value_or(0);
    const auto monthOfYear =
        parseDecimal<std::int64_t>(month.substr(month.size() < 2 ? 0 : month.size() - 2))
            .value_or(0);
    // The zero-based month number: "2024-01" with delta -1 gives 24287, hence year 2023 and month
    // 12. For n = -1 plain division would give year 0 and month 0; the floor gives year -1 and
    // month 12.
    const std::int64_t n = 12 * year + monthOfYear + delta - 1;
    // Floor division keeps months before year 0 in range 1..12.
    const std::int64_t resultYear = n >= 0 ? n / 12 : (n - 11) / 12;
    const std::int64_t resultMonth = n - resultYear * 12 + 1;
    char text[48];  // room for any 64-bit year
    std::snprintf(text, sizeof text, "%04lld-%02lld", static_cast<long long>(resultYear),
                  static_cast<long long>(resultMonth));
    return text;
}

// The result points into the timestamp's own characters, so it must not outlive them.
std::string_view yearMonthOf(std::string_view timestamp) {
    if (timestamp.size() < kYearMonthLength)
        return {};
    return timestamp.substr(0, kYearMonthLength);
}

}  // namespace kelvra::domain
