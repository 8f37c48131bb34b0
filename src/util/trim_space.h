#pragma once
// Removing white space around user input. Pure; thread-safe.
#include <string_view>

namespace kelvra {

// The text without leading and trailing Unicode white space (ASCII blanks and controls \t to \r,
// U+0085, U+00A0, U+1680, U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000). Bytes that
// are not valid UTF-8 are never trimmed.
std::string_view trimSpace(std::string_view text);

}  // namespace kelvra
