/*
 * Formats and parses HTTP dates in GMT, keeping the current second's text per thread so that no
 * lock is needed.
 */
#include "http/http_date.h"

#include <array>

namespace kelvra::http {

std::string formatHttpDate(std::time_t t) {
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[40];
    std::size_t n = std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &utc);
    return std::string(text, n);
}

std::string_view httpDateNow() {
    // No normal clock reading equals -1, so a thread's first call formats the text.
    thread_local std::time_t second = -1;
    thread_local std::string text;
    const std::time_t now = std::time(nullptr);
    if (now != second) {
        text = formatHttpDate(now);
        second = now;
    }
    return text;
}

std::optional<std::time_t> parseHttpDate(std::string_view text) {
    static constexpr std::array<const char*, 3> kLayouts = {
        "%a, %d %b %Y %H:%M:%S GMT", "%A, %d-%b-%y %H:%M:%S GMT", "%a %b %e %H:%M:%S %Y"};
    if (text.size() > 64)
        return std::nullopt;
    std::string copy(text);  // strptime needs a terminated string
    for (const char* layout : kLayouts) {
        // Fresh for each layout, since a failed strptime may leave some fields filled.
        std::tm tm{};
        const char* end = strptime(copy.c_str(), layout, &tm);
        // The layout must use up the whole text, so trailing characters are refused. timegm reads
        // the fields as UTC, whatever the local time zone.
        if (end != nullptr && *end == '\0')
            return timegm(&tm);
    }
    return std::nullopt;
}

}  // namespace kelvra::http
