#include "util/mime_sniff.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace kelvra {

namespace {

constexpr std::string_view kPlainUtf8 = "text/plain; charset=utf-8";

// A pattern compared under a mask, from the first byte: data[i] & mask[i] == pattern[i].
struct Signature {
    std::string_view pattern;
    std::string_view mask;  // empty: every byte compared exactly
    std::string_view contentType;
};

// In the order the standard tries them; the first match wins.
constexpr std::array<Signature, 9> kSignatures = {{
    {"%PDF-", "", "application/pdf"},
    {std::string_view("\xFE\xFF\x00\x00", 4), std::string_view("\xFF\xFF\x00\x00", 4),
     "text/plain; charset=utf-16be"},
    {std::string_view("\xFF\xFE\x00\x00", 4), std::string_view("\xFF\xFF\x00\x00", 4),
     "text/plain; charset=utf-16le"},
    {std::string_view("\xEF\xBB\xBF\x00", 4), std::string_view("\xFF\xFF\xFF\x00", 4), kPlainUtf8},
    {"GIF87a", "", "image/gif"},
    {"GIF89a", "", "image/gif"},
    {std::string_view("RIFF\x00\x00\x00\x00WEBPVP", 14),
     std::string_view("\xFF\xFF\xFF\xFF\x00\x00\x00\x00\xFF\xFF\xFF\xFF\xFF\xFF", 14),
     "image/webp"},
    {"\x89PNG\x0D\x0A\x1A\x0A", "", "image/png"},
    {"\xFF\xD8\xFF", "", "image/jpeg"},
}};

bool matches(const Signature& sig, std::string_view data) {
    if (data.size() < sig.pattern.size())
        return false;
    for (std::size_t i = 0; i < sig.pattern.size(); ++i) {
        auto byte = static_cast<std::uint8_t>(data[i]);
        if (!sig.mask.empty())
            byte &= static_cast<std::uint8_t>(sig.mask[i]);
        if (byte != static_cast<std::uint8_t>(sig.pattern[i]))
            return false;
    }
    return true;
}

// Control bytes that never occur in text; tab, line breaks, form feed and ESC do.
bool isBinaryByte(char c) {
    const auto b = static_cast<std::uint8_t>(c);
    return b <= 0x08 || b == 0x0B || (b >= 0x0E && b <= 0x1A) || (b >= 0x1C && b <= 0x1F);
}

}  // namespace

std::string_view sniffContentType(std::string_view data) {
    data = data.substr(0, std::min(data.size(), kSniffLength));
    for (const Signature& sig : kSignatures) {
        if (matches(sig, data))
            return sig.contentType;
    }
    if (std::any_of(data.begin(), data.end(), isBinaryByte))
        return "application/octet-stream";
    return kPlainUtf8;
}

}  // namespace kelvra
