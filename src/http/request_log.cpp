/*
 * Times each request and hands a sink one line of text about it. The middleware notes the start,
 * runs the next handler, then has formatRequestLine assemble the line from the request and the
 * finished response. Colour is a matter of wrapping pieces of that line in terminal escape codes,
 * so the text is the same with or without it.
 */
#include "http/request_log.h"

#include "util/log.h"

#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <utility>

namespace kelvra::http {

namespace {

constexpr std::string_view kReset = "\033[0m";
constexpr std::string_view kCyan = "\033[36;1m";
constexpr std::string_view kGreen = "\033[32;1m";
constexpr std::string_view kYellow = "\033[33;1m";
constexpr std::string_view kRed = "\033[31;1m";
constexpr std::string_view kBlue = "\033[34;1m";

// Each piece resets the colour after itself, so none runs on into the text that follows.
void appendColoured(std::string& out, bool colour, std::string_view code, std::string_view text) {
    if (colour)
        out.append(code);
    out.append(text);
    if (colour)
        out.append(kReset);
}

std::string_view statusColour(int status) {
    if (status < 300)
        return kGreen;
    if (status < 400)
        return kCyan;
    if (status < 500)
        return kYellow;
    return kRed;
}

std::string_view durationColour(std::chrono::nanoseconds elapsed) {
    using namespace std::chrono_literals;
    // The limits are exclusive: exactly 500 µs is already yellow and exactly 5 s already red.
    if (elapsed < 500us)
        return kGreen;
    if (elapsed < 5s)
        return kYellow;
    return kRed;
}

}  // namespace

std::string formatDuration(std::chrono::nanoseconds elapsed) {
    struct Unit {
        std::int64_t size;
        int digits;
        std::string_view name;
    };
    static constexpr Unit kUnits[] = {
        {1'000'000'000, 9, "s"}, {1'000'000, 6, "ms"}, {1'000, 3, "µs"}};
    std::int64_t ns = elapsed.count();
    // A negative duration is shown as "0ns".
    if (ns < 0)
        ns = 0;
    // Units run from large to small, so the first one that fits is the largest; below 1 µs none
    // fits and the loop falls through.
    for (const Unit& unit : kUnits) {
        if (ns < unit.size)
            continue;
        std::string fraction = std::to_string(ns % unit.size);
        // Leading zeros restore the place value: 1002000 ns leaves 2000, padded to "002000" and
        // trimmed to "002", giving "1.002ms". The remainder never has more than `digits` digits,
        // so the subtraction cannot wrap.
        fraction.insert(0, static_cast<std::size_t>(unit.digits) - fraction.size(), '0');
        while (!fraction.empty() && fraction.back() == '0')
            fraction.pop_back();
        std::string out = std::to_string(ns / unit.size);
        if (!fraction.empty())
            out += "." + fraction;
        return out + std::string(unit.name);
    }
    return std::to_string(ns) + "ns";
}

std::string formatRequestLine(const Request& req, const Response& res,
                              std::chrono::nanoseconds elapsed, bool colour) {
    std::string out;
    out.reserve(128 + req.target.size());
    std::string request = "\"" + req.method + " http://" +
                          std::string(req.headers.get("Host").value_or("")) + req.target + " " +
                          req.version + "\"";
    appendColoured(out, colour, kCyan, request);
    out += " from " + req.remoteAddr + " - ";
    int status = res.effectiveStatus();
    char code[8];
    std::snprintf(code, sizeof code, "%03d", status);
    appendColoured(out, colour, statusColour(status), code);
    // A HEAD answer is sent without a body, so it counts as 0 bytes even if the handler filled one
    // in.
    std::size_t bytes = req.method == "HEAD" ? 0 : res.body.size();
    out += " ";
    appendColoured(out, colour, kBlue, std::to_string(bytes) + "B");
    out += " in ";
    appendColoured(out, colour, durationColour(elapsed), formatDuration(elapsed));
    return out;
}

Middleware requestLogger(LogSink sink, bool colour) {
    return [sink = std::move(sink), colour](Handler next) {
        // The sink is copied, not moved, because one middleware may wrap several handlers.
        return [sink, colour, next = std::move(next)](Request& req, Response& res) {
            // A request run again after a wait is timed from its arrival.
            auto start = req.received != std::chrono::steady_clock::time_point()
                             ? req.received
                             : std::chrono::steady_clock::now();
            // If this throws, no line is written.
            next(req, res);
            auto elapsed = std::chrono::steady_clock::now() - start;
            sink(formatRequestLine(req, res, elapsed, colour));
        };
    };
}

// Whether standard output is a terminal is asked once, when the middleware is made, so redirected
// output stays free of escape codes.
Middleware requestLogger() {
    return requestLogger([](std::string_view text) { log::lineTo(STDOUT_FILENO, text); },
                         ::isatty(STDOUT_FILENO) == 1);
}

}  // namespace kelvra::http
