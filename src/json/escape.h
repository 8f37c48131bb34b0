#pragma once
// The string-content rules shared by the writer and the raw-JSON compactor: HTML-significant
// characters and the line/paragraph separators escaped, invalid UTF-8 replaced. Thread-safe.
#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace kelvra::json {

namespace detail {
// A table, since every byte of every string written is looked up; here, so that the look-up is
// inlined into the loops that make it.
inline constexpr std::array<bool, 256> kPlainAscii = [] {
    std::array<bool, 256> plain{};
    for (unsigned c = 0x20; c < 0x80; ++c)
        plain[c] = c != '"' && c != '\\' && c != '<' && c != '>' && c != '&';
    return plain;
}();
}  // namespace detail

// Printable ASCII that is written as it is inside a string: everything but quote, backslash and
// the HTML-significant characters.
constexpr bool isPlainAscii(unsigned char c) {
    return detail::kPlainAscii[c];
}

// Appends the character starting at text[at] in its safe form and returns how many bytes of
// `text` it consumed. Handles "<", ">", "&", U+2028, U+2029, invalid UTF-8 (U+FFFD) and plain
// characters; quotes, backslashes and control bytes are the caller's business.
std::size_t appendSafeChar(std::string& out, std::string_view text, std::size_t at);

}  // namespace kelvra::json
