/*
 * Works on paths purely as text, without asking the file system. cleanPath reads its input once
 * from left to right and shortens its own output whenever ".." cancels a segment, while
 * containsDotDot only detects such segments.
 */
#include "http/path_clean.h"

namespace kelvra::http {

namespace {

bool segmentEndsAt(std::string_view path, std::size_t i) {
    return i == path.size() || path[i] == '/';
}

// Drops the last segment of `out`, never going below `floor` (the part that must stay).
void dropLastSegment(std::string& out, std::size_t floor) {
    // `out` must be longer than `floor`. "a/b" shrinks to "a" along with its slash, and "/a" with
    // floor 1 to "/".
    std::size_t w = out.size() - 1;
    while (w > floor && out[w] != '/')
        --w;
    out.resize(w);
}

}  // namespace

std::string cleanPath(std::string_view path) {
    if (path.empty())
        return ".";
    const bool rooted = path.front() == '/';
    std::string out;
    out.reserve(path.size());
    std::size_t r = 0;
    std::size_t dotdot = 0;  // out[:dotdot] holds a prefix that ".." cannot remove
    if (rooted) {
        out.push_back('/');
        r = dotdot = 1;
    }
    while (r < path.size()) {
        if (path[r] == '/') {
            ++r;
        } else if (path[r] == '.' && segmentEndsAt(path, r + 1)) {
            ++r;
        } else if (path[r] == '.' && path[r + 1] == '.' && segmentEndsAt(path, r + 2)) {
            // The branch above has dealt with a lone ".", so r + 1 was inside the path when this
            // condition read it.
            r += 2;
            if (out.size() > dotdot) {
                dropLastSegment(out, dotdot);
            } else if (!rooted) {
                if (!out.empty())
                    out.push_back('/');
                out.append("..");
                // Raising the floor protects the kept "..": "a/../../b" becomes "../b".
                dotdot = out.size();
            }
        } else {
            if (out.size() != (rooted ? 1u : 0u))
                out.push_back('/');
            while (r < path.size() && path[r] != '/')
                out.push_back(path[r++]);
        }
    }
    return out.empty() ? "." : out;
}

bool containsDotDot(std::string_view path) {
    if (path.find("..") == std::string_view::npos)
        return false;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos)
            end = path.size();
        // Whole segments are compared, so "a..b" does not count.
        if (path.substr(start, end - start) == "..")
            return true;
        start = end + 1;
    }
    return false;
}

}  // namespace kelvra::http
