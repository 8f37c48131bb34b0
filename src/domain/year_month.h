#pragma once
// The calendar month as the system writes it: the seven-byte text YYYY-MM. The one check of such a
// text, its running month index and month arithmetic. Pure functions; thread-safe.
#include <cstdint>
#include <string>
#include <string_view>

namespace kelvra::domain {

inline constexpr std::size_t kYearMonthLength = 7;

// Seven bytes, "-" as the fifth; the first four parse as a base-10 integer (optional sign, any
// value) and the last two as one from 1 to 12.
bool isValidYearMonth(std::string_view s);

// year * 12 + month - 1: the year from the first four characters, the month from the sixth on. A
// part that is no decimal integer counts as 0, a text shorter than seven characters gives 0, and
// the arithmetic wraps instead of overflowing. Nothing is validated.
std::int64_t monthIndex(std::string_view month);

// monthIndex(to) - monthIndex(from), wrapping instead of overflowing.
std::int64_t monthsBetween(std::string_view from, std::string_view to);

// The YearMonth `delta` months after `month` (before it when negative), as "%04d-%02d"; years
// before 0 keep their months in 1..12.
std::string addMonths(std::string_view month, int delta);

// The month of a UTC timestamp text such as 2025-03-01T12:00:00Z: its first seven characters, or
// the empty text when it is shorter.
std::string_view yearMonthOf(std::string_view timestamp);

}  // namespace kelvra::domain
