/*
 * Formats Unix times as UTC whatever the local time zone; gmtime_r fills the caller's own struct,
 * so threads share nothing.
 */
#include "util/time.h"

namespace kelvra {

std::string utcTimestamp(std::time_t t) {
    std::tm utc{};
    gmtime_r(&t, &utc);
    char buf[32];
    std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(buf, n);
}

std::string utcNowText() {
    return utcTimestamp(std::time(nullptr));
}

std::int64_t unixNow() {
    return static_cast<std::int64_t>(std::time(nullptr));
}

}  // namespace kelvra
