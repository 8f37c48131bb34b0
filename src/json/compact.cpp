/*
 * Compacts JSON text in a single pass, without building a tree. The outer loop drops whitespace
 * until it meets a quote, then appendCompactedString copies the string and returns the index to
 * resume from. The pass checks no syntax itself, so compact validates first.
 */
#include "json/compact.h"

#include "json/escape.h"
#include "json/scan.h"
#include "json/validate.h"

namespace kelvra::json {

namespace {

// Copies the string starting at the quote json[at]; returns the index past its closing quote.
std::size_t appendCompactedString(std::string& out, std::string_view json, std::size_t at) {
    out.push_back('"');
    std::size_t i = at + 1;
    while (i < json.size()) {
        const char c = json[i];
        if (c == '"') {
            out.push_back('"');
            return i + 1;
        }
        if (c == '\\') {
            out.append(json.substr(i, 2));
            i += 2;
            continue;
        }
        if (isPlainAscii(static_cast<unsigned char>(c))) {
            std::size_t end = i + 1;
            while (end < json.size() && isPlainAscii(static_cast<unsigned char>(json[end])))
                ++end;
            out.append(json.substr(i, end - i));
            i = end;
            continue;
        }
        // Consumes at least one byte, so the loop advances.
        i += appendSafeChar(out, json, i);
    }
    return i;
}

}  // namespace

void appendCompacted(std::string& out, std::string_view json) {
    std::size_t i = 0;
    while (i < json.size()) {
        const char c = json[i];
        if (c == '"') {
            i = appendCompactedString(out, json, i);
        } else {
            if (!isJsonWhitespace(c))
                out.push_back(c);
            ++i;
        }
    }
}

Status checkOneValue(std::string_view text) {
    if (!isOneValue(text))
        return fail("not a single well-formed JSON value");
    return {};
}

Result<std::string> compact(std::string_view text) {
    if (auto valid = checkOneValue(text); !valid)
        return std::unexpected(valid.error());
    std::string out;
    // Only a first estimate: a "<" inside a string grows to six bytes.
    out.reserve(text.size());
    appendCompacted(out, text);
    return out;
}

}  // namespace kelvra::json
