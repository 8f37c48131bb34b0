#pragma once
// The one check of a YearMonth text ("2025-03"). Pure; thread-safe.
#include <string_view>

namespace kelvra::json {

// Seven bytes, "-" as the fifth; the first four parse as a base-10 integer (optional sign, any
// value) and the last two as one from 1 to 12.
bool isValidYearMonth(std::string_view s);

}  // namespace kelvra::json
