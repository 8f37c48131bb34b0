#pragma once
// HTTP dates ("Sun, 06 Nov 1994 08:49:37 GMT"). Pure functions, thread-safe.
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace kelvra::http {

// IMF-fixdate form of a Unix time, always in GMT.
std::string formatHttpDate(std::time_t t);

// Accepts the three forms HTTP/1.1 allows (IMF-fixdate, RFC 850, asctime); nullopt otherwise.
std::optional<std::time_t> parseHttpDate(std::string_view text);

}  // namespace kelvra::http
