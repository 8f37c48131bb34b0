/*
 * Checks the text by position, length first, so that the index and both substr calls stay in
 * range.
 */
#include "json/year_month.h"

#include "util/parse_int.h"

namespace kelvra::json {


bool isValidYearMonth(std::string_view s) {
    if (s.size() != 7 || s[4] != '-')
        return false;
    if (!parseDecimal<int>(s.substr(0, 4)))
        return false;
    const auto month = parseDecimal<int>(s.substr(5, 2));
    return month && *month >= 1 && *month <= 12;
}

}  // namespace kelvra::json
