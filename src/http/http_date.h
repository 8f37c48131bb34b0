#pragma once
// HTTP dates ("Sun, 06 Nov 1994 08:49:37 GMT"). Thread-safe.
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace kelvra::http {

// IMF-fixdate form of a Unix time, always in GMT.
std::string formatHttpDate(std::time_t t);

// The current time in that form. Every response carries it, so each thread formats it once a
// second; the view is good until the thread's next call.
std::string_view httpDateNow();

// Accepts the three forms HTTP/1.1 allows (IMF-fixdate, RFC 850, asctime); nullopt otherwise.
std::optional<std::time_t> parseHttpDate(std::string_view text);

}  // namespace kelvra::http
