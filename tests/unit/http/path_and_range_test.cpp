/*
 * Checks two pure text functions for paths and the parser for Range headers, using tables of input
 * and expected result. Path cleaning works on the text alone, with no file system involved. Range
 * parsing turns a header and a content size into start and length pairs, and tells a malformed
 * header from one that selects nothing.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http/byte_range.h"
#include "http/path_clean.h"

namespace kelvra::http {
namespace {

TEST(CleanPath, ResolvesLexically) {
    // Each ".." cancels the name before it, if there is one. In "a/../../b" the first removes "a"
    // and the second has nothing left to remove, which gives "../b". Three dots are an ordinary
    // name.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "."},
        {".", "."},
        {"index.html", "index.html"},
        {"assets//app.js", "assets/app.js"},
        {"assets/./app.js", "assets/app.js"},
        {"assets/", "assets"},
        {"a/b/../c", "a/c"},
        {"a/..", "."},
        {"a/../..", ".."},
        // Relative names keep a leading "..": the caller must refuse them.
        {"../secret", "../secret"},
        {"a/../../b", "../b"},
        {"../../x/..", "../.."},
        // Rooted paths cannot climb above the root.
        {"/../secret", "/secret"},
        {"/a/../../b/", "/b"},
        {"//", "/"},
        {"/.", "/"},
        {"...", "..."},
        {"a/.../b", "a/.../b"},
    };
    for (const auto& [in, want] : cases) {
        EXPECT_EQ(cleanPath(in), want) << "input " << in;
    }
}

TEST(CleanPath, FindsDotDotSegments) {
    // Only a whole segment counts, so "a..b" and "..a" pass. A backslash separates segments just
    // as a slash does.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"/a/../b", true}, {"/..", true},   {"..\\x", true}, {"/a\\..\\b", true},
        {"/a..b", false},  {"/...", false}, {"/a/b", false}, {"/..a/", false},
    };
    for (const auto& [in, want] : cases) {
        EXPECT_EQ(containsDotDot(in), want) << "input " << in;
    }
}

TEST(ByteRanges, ParsesAgainstTheContentSize) {
    struct Case {
        std::string header;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;  // start, length
        bool invalid = false;
        bool noOverlap = false;
    };
    // The content is 10 bytes, so "5-" gives 10 - 5 = 5 bytes and "-3" starts at 10 - 3 = 7. One
    // malformed item voids the whole header, as in "1-2,x". The 20-digit start exceeds 64 bits and
    // must be refused, not wrapped.
    const std::vector<Case> cases = {
        {"", {}},
        {"bytes=0-4", {{0, 5}}},
        {"bytes=5-", {{5, 5}}},
        {"bytes=-3", {{7, 3}}},
        {"bytes=-30", {{0, 10}}},   // suffix longer than the content: all of it
        {"bytes=8-100", {{8, 2}}},  // end clipped to the content
        {"bytes= 1-2 , 4-4", {{1, 2}, {4, 1}}},
        {"bytes=1-2,,", {{1, 2}}},
        {"bytes=10-", {}, false, true},
        {"bytes=10-20,30-", {}, false, true},
        {"bytes=-0", {}, false, true},  // selects nothing
        {"bytes=12-,2-3", {{2, 2}}},    // the range past the end is dropped
        {"bytes=5-4", {}, true},
        {"bytes=a-b", {}, true},
        {"bytes=1", {}, true},
        {"bytes=--1", {}, true},
        {"bytes=-", {}, true},
        {"items=0-1", {}, true},
        {"bytes=1-2,x", {}, true},
        {"bytes=99999999999999999999-", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        RangeParse got = parseByteRanges(c.header, 10);
        std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
        for (const ByteRange& r : got.ranges)
            ranges.emplace_back(r.start, r.length);
        EXPECT_EQ(ranges, c.ranges);
        EXPECT_EQ(got.invalid, c.invalid);
        EXPECT_EQ(got.noOverlap, c.noOverlap);
    }
}

TEST(ByteRanges, EmptyContentHasNoSatisfiableRange) {
    // Even offset 0 lies past the end when there are no bytes.
    RangeParse got = parseByteRanges("bytes=0-", 0);
    EXPECT_TRUE(got.ranges.empty());
    EXPECT_TRUE(got.noOverlap);
}

}  // namespace
}  // namespace kelvra::http
