#pragma once
// UTF-8 well-formedness at byte level, shared by the JSON writer, the request decoder and text
// trimming so that both turn each invalid byte into U+FFFD the same way. Pure functions;
// thread-safe.
#include <cstddef>
#include <string>
#include <string_view>

namespace kelvra {

// U+FFFD as UTF-8 bytes.
inline constexpr std::string_view kReplacementChar = "\xEF\xBF\xBD";

// Length (1 to 4) of the well-formed UTF-8 sequence starting at text[at], or 0 when the byte there
// does not start one (stray continuation, overlong form, surrogate, beyond U+10FFFF, truncated).
std::size_t utf8SequenceLength(std::string_view text, std::size_t at);

// The text with every byte that is not part of a well-formed sequence replaced by U+FFFD.
std::string replaceInvalidUtf8(std::string_view text);

}  // namespace kelvra
