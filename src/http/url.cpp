/*
 * Decodes percent escapes and looks up query values. percentDecode rejects its whole input on one
 * bad escape, while queryValue applies it to one key or value at a time and moves on to the next
 * pair when it fails.
 */
#include "http/url.h"

namespace kelvra::http {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::string> percentDecode(std::string_view text, bool plusAsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%') {
            // Both digits must be present: "a%4" fails with i = 1 because 3 >= 3, while "%41"
            // yields 4 * 16 + 1 = 65, "A".
            if (i + 2 >= text.size())
                return std::nullopt;
            int hi = hexValue(text[i + 1]);
            int lo = hexValue(text[i + 2]);
            if (hi < 0 || lo < 0)
                return std::nullopt;
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else if (c == '+' && plusAsSpace) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::optional<std::string> queryValue(std::string_view rawQuery, std::string_view name) {
    while (!rawQuery.empty()) {
        std::size_t amp = rawQuery.find('&');
        std::string_view pair = rawQuery.substr(0, amp);
        // Advances before the checks below, so that their `continue` cannot loop on the same pair.
        rawQuery = amp == std::string_view::npos ? std::string_view() : rawQuery.substr(amp + 1);
        if (pair.empty() || pair.find(';') != std::string_view::npos)
            continue;
        std::size_t eq = pair.find('=');
        auto key = percentDecode(pair.substr(0, eq), true);
        if (!key || *key != name)
            continue;
        // A name without "=" has an empty value. "a=%zz&a=2" yields "2", since the first value
        // fails to decode.
        auto value = percentDecode(eq == std::string_view::npos ? "" : pair.substr(eq + 1), true);
        if (value)
            return value;
    }
    return std::nullopt;
}

}  // namespace kelvra::http
