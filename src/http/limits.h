#pragma once
// Every bound the server puts on a client, each with the reason for its value. Deadlines can be
// shortened as a whole for tests (Deadlines::scaledDown); the memory bounds are fixed.
#include <chrono>
#include <cstddef>

namespace kelvra::http {

// A client that sent the start of a request has this long to send the rest of its header
// section; generous for any real client on a slow link, short enough that trickled headers
// cannot pile up.
inline constexpr std::chrono::milliseconds kHeaderDeadline = std::chrono::seconds(30);
// A body must keep arriving: this long without a single byte ends the request.
inline constexpr std::chrono::milliseconds kBodyProgressDeadline = std::chrono::seconds(30);
// An idle keep-alive connection stays open this long; browsers keep idle connections for a few
// minutes, and reusing them must keep working.
inline constexpr std::chrono::milliseconds kIdleDeadline = std::chrono::minutes(5);
// A write that makes no progress for this long is abandoned and the connection closed.
inline constexpr std::chrono::milliseconds kWriteProgressDeadline = std::chrono::seconds(30);
// How long a connection closed with request bytes still unread is drained before the close, so
// the client sees the answer instead of a reset.
inline constexpr std::chrono::milliseconds kLingerTime = std::chrono::milliseconds(500);

// The largest request header section accepted: 1 MiB of fields plus room for the request line.
inline constexpr std::size_t kHeaderLimit = (std::size_t{1} << 20) + 4096;
// Header memory every connection may hold without drawing on the shared budget: real requests,
// cookies included, fit easily.
inline constexpr std::size_t kHeaderAllowance = 16 * 1024;
// Header memory beyond the allowances, shared by all connections: a few dozen full-size header
// sections at once; past it, a connection with a large unfinished header section is refused.
inline constexpr std::size_t kHeaderBudget = std::size_t{64} << 20;
// How many bytes one read of a header section asks for.
inline constexpr std::size_t kHeaderReadChunk = 16 * 1024;

struct Deadlines {
    std::chrono::milliseconds header = kHeaderDeadline;
    std::chrono::milliseconds bodyProgress = kBodyProgressDeadline;
    std::chrono::milliseconds idle = kIdleDeadline;
    std::chrono::milliseconds writeProgress = kWriteProgressDeadline;

    // Every deadline divided by `divisor` (at least 1 ms), for tests that must not wait minutes.
    Deadlines scaledDown(unsigned divisor) const;
};

}  // namespace kelvra::http
