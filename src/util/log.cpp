/*
 * Writes time-stamped log lines straight to a file descriptor; line() does so on standard error.
 */
#include "util/log.h"

#include <unistd.h>

#include <ctime>
#include <string>

namespace kelvra::log {

void lineTo(int fd, std::string_view text) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::size_t n = std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
    std::string out(stamp, n);
    out.append(text);
    // The stamp ends in a space, so back() has a character to read even for empty text; a newline
    // already in the text is not doubled.
    if (out.back() != '\n')
        out.push_back('\n');
    // One write() per line keeps concurrent lines from interleaving.
    const char* p = out.data();
    std::size_t left = out.size();
    while (left > 0) {
        ssize_t w = ::write(fd, p, left);
        // A failed write drops the rest of the line without telling the caller.
        if (w <= 0)
            return;
        p += w;
        left -= static_cast<std::size_t>(w);
    }
}

void line(std::string_view text) {
    lineTo(STDERR_FILENO, text);
}

}  // namespace kelvra::log
