/*
 * Appends one character of string content in a form that can also stand inside HTML or script.
 * Callers loop over the text and advance by the returned byte count, which covers the whole UTF-8
 * sequence when it is valid.
 */
#include "json/escape.h"

#include "util/utf8.h"

namespace kelvra::json {

namespace {

constexpr std::string_view kLineSeparator = "\xE2\x80\xA8";
constexpr std::string_view kParagraphSeparator = "\xE2\x80\xA9";

}  // namespace

std::size_t appendSafeChar(std::string& out, std::string_view text, std::size_t at) {
    switch (text[at]) {
        case '<':
            out.append("\\u003c");
            return 1;
        case '>':
            out.append("\\u003e");
            return 1;
        case '&':
            out.append("\\u0026");
            return 1;
        default:
            break;
    }
    const std::size_t length = utf8SequenceLength(text, at);
    if (length == 0) {
        out.append(kReplacementChar);
        // Skips just one byte, so each invalid byte gets its own replacement and the next is tried
        // afresh.
        return 1;
    }
    const std::string_view sequence = text.substr(at, length);
    if (sequence == kLineSeparator) {
        out.append("\\u2028");
    } else if (sequence == kParagraphSeparator) {
        out.append("\\u2029");
    } else {
        out.append(sequence);
    }
    return length;
}

}  // namespace kelvra::json
