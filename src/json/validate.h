#pragma once
// Validation of JSON text from outside without a depth limit: containers are walked with a stack
// on the heap, so any nesting that fits the byte limits is accepted and costs no call stack.
// Scalars (strings, numbers, literals) are checked by the JSON library under parseOptions().
// Thread-safe.
#include <cstddef>
#include <optional>
#include <string_view>

namespace kelvra::json {

// The index just past the first JSON value of `text` (leading whitespace allowed) when that value
// is complete and well-formed; bytes after it are not looked at.
std::optional<std::size_t> firstValueEnd(std::string_view text);

// Whether `text` is exactly one JSON value, surrounding whitespace allowed.
bool isOneValue(std::string_view text);

}  // namespace kelvra::json
