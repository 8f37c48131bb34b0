#pragma once
// Byte-level walking of JSON text that has already been validated (validate.h). Nothing here
// validates, so these functions must only ever see such text. Iterative, so nesting depth costs
// no stack. Thread-safe.
#include <boost/json/parse_options.hpp>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra::json {

// Parser settings for every JSON text from outside: invalid UTF-8 accepted so that it can be
// replaced by U+FFFD instead of failing the whole text. The library parser recurses per level of
// nesting, so it is only ever given scalars; validate.h walks the containers.
boost::json::parse_options parseOptions();

bool isJsonWhitespace(char c);

// Index of the first non-whitespace byte at or after `at`.
std::size_t skipWhitespace(std::string_view json, std::size_t at);

// `at` is an opening quote; returns the index just past the closing quote.
std::size_t skipString(std::string_view json, std::size_t at);

// `at` is the first byte of a value; returns the index just past it.
std::size_t skipValue(std::string_view json, std::size_t at);

// The text of a validated JSON string span (quotes included), invalid UTF-8 as U+FFFD.
std::string decodeString(std::string_view span);

// A member of an object as the spans of its key (with quotes) and its value.
struct Member {
    std::string_view key;
    std::string_view value;
};

// The members of a validated object (`object` starts with "{"), in document order.
std::vector<Member> membersOf(std::string_view object);

// The element spans of a validated array (`array` starts with "["), in order.
std::vector<std::string_view> elementsOf(std::string_view array);

}  // namespace kelvra::json
