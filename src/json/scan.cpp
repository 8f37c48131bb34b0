#include "json/scan.h"

namespace kelvra::json {

namespace {

// Deep enough for any metadata people write; shallow enough that destroying a parsed value,
// which recurses per level, stays cheap.
constexpr std::size_t kMaxDepth = 64;

bool endsScalar(char c) {
    return c == ',' || c == '}' || c == ']' || isJsonWhitespace(c);
}

std::size_t skipContainer(std::string_view json, std::size_t at) {
    std::size_t depth = 0;
    for (std::size_t i = at; i < json.size();) {
        const char c = json[i];
        if (c == '"') {
            i = skipString(json, i);
            continue;
        }
        if (c == '{' || c == '[')
            ++depth;
        if ((c == '}' || c == ']') && --depth == 0)
            return i + 1;
        ++i;
    }
    return json.size();
}

}  // namespace

boost::json::parse_options parseOptions() {
    boost::json::parse_options options;
    options.max_depth = kMaxDepth;
    options.allow_invalid_utf8 = true;
    return options;
}

bool isJsonWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::size_t skipWhitespace(std::string_view json, std::size_t at) {
    while (at < json.size() && isJsonWhitespace(json[at]))
        ++at;
    return at;
}

std::size_t skipString(std::string_view json, std::size_t at) {
    for (std::size_t i = at + 1; i < json.size(); ++i) {
        if (json[i] == '\\') {
            ++i;
        } else if (json[i] == '"') {
            return i + 1;
        }
    }
    return json.size();
}

std::size_t skipValue(std::string_view json, std::size_t at) {
    if (at >= json.size())
        return at;
    if (json[at] == '"')
        return skipString(json, at);
    if (json[at] == '{' || json[at] == '[')
        return skipContainer(json, at);
    while (at < json.size() && !endsScalar(json[at]))
        ++at;
    return at;
}

}  // namespace kelvra::json
