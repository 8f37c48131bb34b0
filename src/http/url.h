#pragma once
// Percent-decoding of URL parts and query lookup, with the lenient rules browsers and the
// platform's URL parser share. Pure functions.
#include <optional>
#include <string>
#include <string_view>

namespace kelvra::http {

// Decodes %XX escapes (and "+" as a blank when plusAsSpace). Fails on a malformed escape.
std::optional<std::string> percentDecode(std::string_view text, bool plusAsSpace);

// First value of `name` in an "a=1&b=2" query, decoded. Pairs that fail to decode are skipped,
// as are pairs separated by ";" (they are not separators).
std::optional<std::string> queryValue(std::string_view rawQuery, std::string_view name);

}  // namespace kelvra::http
