/*
 * Cuts validated JSON text into spans by index, copying no text until decodeString. membersOf and
 * elementsOf walk one level of a container, and skipValue picks the way to a value's end from its
 * first byte, leaving nested containers to skipContainer. The spans point into the caller's text,
 * which must outlive them.
 */
#include "json/scan.h"

#include <boost/json/parse.hpp>

#include "util/utf8.h"

namespace kelvra::json {

namespace {

bool endsScalar(char c) {
    return c == ',' || c == '}' || c == ']' || isJsonWhitespace(c);
}

std::size_t skipContainer(std::string_view json, std::size_t at) {
    std::size_t depth = 0;
    for (std::size_t i = at; i < json.size();) {
        const char c = json[i];
        // Strings are jumped over whole, so that brackets inside them do not change the depth.
        if (c == '"') {
            i = skipString(json, i);
            continue;
        }
        if (c == '{' || c == '[')
            ++depth;
        // --depth runs only on a closing bracket, since && stops early. For [{"a":1}] the depth
        // goes 1, 2, 1, 0 and the result is 9.
        if ((c == '}' || c == ']') && --depth == 0)
            return i + 1;
        ++i;
    }
    return json.size();
}

}  // namespace

boost::json::parse_options parseOptions() {
    boost::json::parse_options options;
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

std::string decodeString(std::string_view span) {
    boost::system::error_code ec;
    const boost::json::value value = boost::json::parse(span, ec, {}, parseOptions());
    return replaceInvalidUtf8(value.as_string());
}

std::vector<Member> membersOf(std::string_view object) {
    std::vector<Member> members;
    std::size_t i = skipWhitespace(object, 1);
    while (i < object.size() && object[i] == '"') {
        const std::size_t keyEnd = skipString(object, i);
        // The + 1 passes the colon: in {"a" : 1} keyEnd is 4, the colon is at 5 and valueStart is
        // 7.
        const std::size_t valueStart = skipWhitespace(object, skipWhitespace(object, keyEnd) + 1);
        const std::size_t valueEnd = skipValue(object, valueStart);
        members.push_back(
            {object.substr(i, keyEnd - i), object.substr(valueStart, valueEnd - valueStart)});
        i = skipWhitespace(object, valueEnd);
        if (i < object.size() && object[i] == ',')
            i = skipWhitespace(object, i + 1);
    }
    return members;
}

std::vector<std::string_view> elementsOf(std::string_view array) {
    std::vector<std::string_view> elements;
    std::size_t i = skipWhitespace(array, 1);
    while (i < array.size() && array[i] != ']') {
        const std::size_t end = skipValue(array, i);
        elements.push_back(array.substr(i, end - i));
        i = skipWhitespace(array, end);
        if (i < array.size() && array[i] == ',')
            i = skipWhitespace(array, i + 1);
    }
    return elements;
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
