#pragma once
// Wall-clock helpers. Every stored or sent timestamp is UTC in whole seconds with a literal Z.
#include <cstdint>
#include <ctime>
#include <string>

namespace kelvra {

// 2025-03-01T12:00:00Z for the given Unix time.
std::string utcTimestamp(std::time_t t);
// utcTimestamp of the current time.
std::string utcNowText();
// Current Unix time in seconds.
std::int64_t unixNow();

}  // namespace kelvra
