#pragma once
// The request log: one line per request on standard output once the handler has answered,
//   2025/03/01 12:00:00 "GET http://host/uri HTTP/1.1" from 1.2.3.4:5678 - 200 12B in 1.234ms
// coloured when standard output is a terminal. Lines from concurrent requests never interleave.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "http/types.h"

namespace kelvra::http {

// Receives one finished line (without date prefix or line feed).
using LogSink = std::function<void(std::string_view)>;

Middleware requestLogger();
// For tests and other outputs: lines go to `sink`, coloured when `colour` is set.
Middleware requestLogger(LogSink sink, bool colour);

// The line's text for a finished request that took `elapsed`.
std::string formatRequestLine(const Request& req, const Response& res,
                              std::chrono::nanoseconds elapsed, bool colour);

// "1.234567ms", "512µs", "2.5s": the shortest exact decimal in the largest fitting unit.
std::string formatDuration(std::chrono::nanoseconds elapsed);

}  // namespace kelvra::http
