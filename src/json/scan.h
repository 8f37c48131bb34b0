#pragma once
// Byte-level walking of JSON text that the parser has already accepted. Nothing here validates,
// so these functions must only ever see text that passed `parseOptions()` parsing. Iterative, so
// nesting depth costs no stack. Thread-safe.
#include <boost/json/parse_options.hpp>

#include <cstddef>
#include <string_view>

namespace kelvra::json {

// Parser settings for every JSON text from outside: bounded nesting, and invalid UTF-8 accepted
// so that it can be replaced by U+FFFD instead of failing the whole text.
boost::json::parse_options parseOptions();

bool isJsonWhitespace(char c);

// Index of the first non-whitespace byte at or after `at`.
std::size_t skipWhitespace(std::string_view json, std::size_t at);

// `at` is an opening quote; returns the index just past the closing quote.
std::size_t skipString(std::string_view json, std::size_t at);

// `at` is the first byte of a value; returns the index just past it.
std::size_t skipValue(std::string_view json, std::size_t at);

}  // namespace kelvra::json
