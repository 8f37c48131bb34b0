#pragma once
// Lexical clean-up of slash-separated paths. Pure, thread-safe.
#include <string>
#include <string_view>

namespace kelvra::http {

// The shortest equivalent path: repeated slashes collapsed, "." segments dropped, ".." resolved
// against the segment before it. ".." at the start of a rooted path is dropped; at the start of
// a relative path it is kept (callers must refuse such names). An empty result becomes ".".
std::string cleanPath(std::string_view path);

// True when `path` has a ".." segment, after splitting on "/" and "\".
bool containsDotDot(std::string_view path);

}  // namespace kelvra::http
