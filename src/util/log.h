#pragma once
// The program's log: one line per event on standard error, prefixed with the local date and time
// ("2025/03/01 12:00:00 "). Safe to call from any thread; a line is written in one piece.
#include <string_view>

namespace kelvra::log {

void line(std::string_view text);

// The same date-prefixed line on another descriptor (the request log uses standard output).
void lineTo(int fd, std::string_view text);

}  // namespace kelvra::log
