#pragma once
// The "Range: bytes=..." request header. Pure, thread-safe.
#include <cstdint>
#include <string_view>
#include <vector>

namespace kelvra::http {

struct ByteRange {
    std::uint64_t start = 0;
    std::uint64_t length = 0;
};

struct RangeParse {
    std::vector<ByteRange> ranges;  // empty when there is no header (serve the whole content)
    bool invalid = false;           // malformed header: answer 416
    bool noOverlap = false;         // well formed but no range lies inside the content: 416
};

// Parses `header` against content of `size` bytes. Ranges are clipped to the content; ranges
// that start past its end are skipped, and only when all do is the result noOverlap. A suffix
// range of zero bytes ("-0") selects nothing and counts as not overlapping.
RangeParse parseByteRanges(std::string_view header, std::uint64_t size);

}  // namespace kelvra::http
