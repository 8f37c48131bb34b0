// Fuzz target for lexical path cleaning. Checks the result against a segment-stack model of the
// same rules, that cleaning is idempotent, that a relative result not starting with ".." stays
// inside any directory it is joined to, and that the ".." detector agrees with a plain split.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_seeds.h"
#include "http/path_clean.h"

namespace {

using kelvra::fuzz::require;

// Keeps empty segments: "/a//b" gives "", "a", "", "b", and an empty path gives one empty segment.
// Callers skip them where they don't matter.
std::vector<std::string_view> split(std::string_view path, std::string_view separators) {
    std::vector<std::string_view> segments;
    for (std::size_t start = 0;;) {
        const auto end = path.find_first_of(separators, start);
        // For the last segment end is npos, and substr clamps the huge count to what is left.
        segments.push_back(path.substr(start, end - start));
        if (end == std::string_view::npos)
            return segments;
        start = end + 1;
    }
}

std::string join(const std::vector<std::string_view>& segments, bool rooted) {
    std::string out = rooted ? "/" : "";
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0)
            out.push_back('/');
        out.append(segments[i]);
    }
    // Only a relative path with nothing kept ends up empty; a rooted one is already "/".
    return out.empty() ? "." : out;
}

// Relative paths keep their leading ".." segments at the bottom of the stack, with names above
// them. For "./..//a/.." the ".." is kept, "a" is pushed and then popped, and the result is "..".
std::string modelClean(std::string_view path) {
    const bool rooted = path.starts_with('/');
    std::vector<std::string_view> kept;
    for (std::string_view segment : split(path, "/")) {
        if (segment.empty() || segment == ".")
            continue;
        if (segment != "..")
            kept.push_back(segment);
        else if (!kept.empty() && kept.back() != "..")
            kept.pop_back();
        else if (!rooted)
            kept.push_back(segment);
    }
    return join(kept, rooted);
}

bool hasDotDotSegment(std::string_view path) {
    // Backslash separates here but not in modelClean, where a\..\b is a single ordinary segment.
    for (std::string_view segment : split(path, "/\\")) {
        if (segment == "..")
            return true;
    }
    return false;
}

void checkStaysInside(std::string_view path, const std::string& cleaned) {
    if (path.starts_with('/') || cleaned == ".." || cleaned.starts_with("../"))
        return;
    const std::string base = "/srv/files";
    const std::string joined = kelvra::http::cleanPath(base + "/" + std::string(path));
    // A "." result must vanish in the join, leaving the base without a trailing slash; "a/b/.."
    // cleans to "a" and must give "/srv/files/a".
    require(joined == (cleaned == "." ? base : base + "/" + cleaned));
}

}  // namespace

namespace kelvra::fuzz {

Seeds seeds() {
    return {{"/", "a/b/c", "/a/./b/../../c/", "../../x", "a//b///c/.", "./..//a/..", "/../..//etc",
             "receipts/2024-01/r.pdf", "a\\..\\b", "...", "/a/.../b/.."},
            {"/", "//", "./", "../", "..", ".", "...", "\\", "\\..\\"}};
}

}  // namespace kelvra::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view path(reinterpret_cast<const char*>(data), size);
    const std::string cleaned = kelvra::http::cleanPath(path);

    require(cleaned == modelClean(path));
    require(kelvra::http::cleanPath(cleaned) == cleaned);
    // Cleaning may only lengthen the empty path, which becomes ".".
    require(cleaned.size() <= std::max<std::size_t>(path.size(), 1));
    checkStaysInside(path, cleaned);
    // Tests the raw path, since cleaning can remove the evidence: "a/../b" has a ".." segment but
    // cleans to "b".
    require(kelvra::http::containsDotDot(path) == hasDotDotSegment(path));
    return 0;
}
