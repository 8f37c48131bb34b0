/*
 * Builds the quoted text in one pass: bytes below 0x80 go through the switch, while higher ones
 * are measured by utf8SequenceLength and copied as whole sequences, or escaped when they start
 * none.
 */
#include "util/quote.h"

#include "util/utf8.h"

namespace kelvra {

namespace {

// Both digits are written, high half first, so 0x1B becomes \x1b.
void appendHexByte(std::string& out, unsigned char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
}

}  // namespace

std::string quotedText(std::string_view text) {
    std::string out = "\"";
    for (std::size_t i = 0; i < text.size();) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            std::size_t len = utf8SequenceLength(text, i);
            if (len == 0) {
                // Only this byte is consumed, so the next one is examined afresh: C3 followed by
                // "A" gives \xc3A.
                appendHexByte(out, c);
                ++i;
            } else {
                out.append(text.substr(i, len));
                i += len;
            }
            continue;
        }
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\a':
                out += "\\a";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\v':
                out += "\\v";
                break;
            default:
                // Control characters without a short escape above, and DEL (0x7F), which lies
                // outside the range below 0x20.
                if (c < 0x20 || c == 0x7F) {
                    appendHexByte(out, c);
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    out += '"';
    return out;
}

}  // namespace kelvra
