/*
 * Splits a Range header at its commas and turns each item into a start and a length that lie
 * within the content. An item can yield a range, be skipped because it selects nothing, or be
 * malformed, which discards the whole header. An empty header gives an empty result with neither
 * flag set.
 */
#include "http/byte_range.h"

#include <charconv>
#include <optional>

namespace kelvra::http {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t'))
        s.remove_suffix(1);
    return s;
}

// The whole text must be digits: from_chars accepts no sign or leading blank for an unsigned type,
// the end check refuses "12x", and a value beyond 64 bits is reported as an error.
std::optional<std::uint64_t> parseNumber(std::string_view s) {
    std::uint64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size())
        return std::nullopt;
    return v;
}

// Skip drops one item and lets the others stand; Invalid rejects the entire header.
enum class Spec { Range, Skip, Invalid };

// One "first-last", "first-" or "-suffix" item.
Spec parseSpec(std::string_view item, std::uint64_t size, ByteRange& out) {
    std::size_t dash = item.find('-');
    if (dash == std::string_view::npos)
        return Spec::Invalid;
    std::string_view first = trim(item.substr(0, dash));
    std::string_view last = trim(item.substr(dash + 1));
    if (first.empty()) {
        auto suffix = parseNumber(last);
        if (!suffix)
            return Spec::Invalid;
        if (*suffix == 0)
            return Spec::Skip;
        // With 1000 bytes "-300" gives start 700 and length 300. With 200 bytes it is cut to the
        // whole content, start 0 and length 200, so size - n cannot wrap. Empty content leaves n
        // at 0 and the item is skipped.
        std::uint64_t n = std::min(*suffix, size);
        out = {size - n, n};
        return n == 0 ? Spec::Skip : Spec::Range;
    }
    auto start = parseNumber(first);
    if (!start)
        return Spec::Invalid;
    // Past this point size is at least 1, so size - 1 below cannot wrap.
    if (*start >= size)
        return Spec::Skip;
    if (last.empty()) {
        out = {*start, size - *start};
        return Spec::Range;
    }
    auto end = parseNumber(last);
    if (!end || *end < *start)
        return Spec::Invalid;
    // The last position is inclusive, hence the + 1. For "90-200" in 100 bytes the end is cut to
    // 99 and the length is 99 - 90 + 1 = 10.
    out = {*start, std::min(*end, size - 1) - *start + 1};
    return Spec::Range;
}

}  // namespace

RangeParse parseByteRanges(std::string_view header, std::uint64_t size) {
    RangeParse result;
    if (header.empty())
        return result;
    constexpr std::string_view kUnit = "bytes=";
    if (!header.starts_with(kUnit)) {
        result.invalid = true;
        return result;
    }
    header.remove_prefix(kUnit.size());
    bool skipped = false;
    while (true) {
        std::size_t comma = header.find(',');
        std::string_view item = trim(header.substr(0, comma));
        // Empty items are passed over, so "0-1,,3-4" gives two ranges.
        if (!item.empty()) {
            ByteRange range;
            switch (parseSpec(item, size, range)) {
                case Spec::Invalid:
                    // Builds a fresh result so that ranges collected from earlier items are
                    // dropped.
                    return RangeParse{{}, true, false};
                case Spec::Skip:
                    skipped = true;
                    break;
                case Spec::Range:
                    result.ranges.push_back(range);
                    break;
            }
        }
        // Must come before the prefix is removed, since comma + 1 would wrap to 0 for npos and the
        // loop would never end.
        if (comma == std::string_view::npos)
            break;
        header.remove_prefix(comma + 1);
    }
    result.noOverlap = skipped && result.ranges.empty();
    return result;
}

}  // namespace kelvra::http
