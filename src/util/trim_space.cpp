#include "util/trim_space.h"

#include <cstddef>

#include "util/utf8.h"

namespace kelvra {

namespace {

bool isWhiteSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// The code point of the well-formed sequence of `length` bytes at `at`.
char32_t decodeAt(std::string_view text, std::size_t at, std::size_t length) {
    static constexpr unsigned char kLeadMask[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t c = static_cast<unsigned char>(text[at]) & kLeadMask[length];
    for (std::size_t k = 1; k < length; ++k)
        c = (c << 6) | (static_cast<unsigned char>(text[at + k]) & 0x3F);
    return c;
}

// Length of a white-space sequence starting at `at`, or 0.
std::size_t spaceAt(std::string_view text, std::size_t at) {
    const std::size_t length = utf8SequenceLength(text, at);
    return length != 0 && isWhiteSpace(decodeAt(text, at, length)) ? length : 0;
}

// Length of a white-space sequence ending just before `end`, or 0.
std::size_t spaceBefore(std::string_view text, std::size_t end) {
    for (std::size_t length = 1; length <= 4 && length <= end; ++length) {
        const std::size_t at = end - length;
        if ((static_cast<unsigned char>(text[at]) & 0xC0) != 0x80)
            return utf8SequenceLength(text, at) == length ? spaceAt(text, at) : 0;
    }
    return 0;
}

}  // namespace

std::string_view trimSpace(std::string_view text) {
    while (std::size_t n = text.empty() ? 0 : spaceAt(text, 0))
        text.remove_prefix(n);
    while (std::size_t n = spaceBefore(text, text.size()))
        text.remove_suffix(n);
    return text;
}

}  // namespace kelvra
