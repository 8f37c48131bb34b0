/*
 * Checks UTF-8 by letting the lead byte choose the length and the range of the second byte; later
 * bytes need only be continuations. Replacement walks the text with the same check.
 */
#include "util/utf8.h"

namespace kelvra {

namespace {

bool isContinuation(unsigned char c) {
    return (c & 0xC0) == 0x80;
}

struct LeadRule {
    std::size_t length;
    unsigned char secondMin;  // the second byte's range excludes overlongs and surrogates
    unsigned char secondMax;
};

LeadRule ruleFor(unsigned char lead) {
    if (lead < 0x80)
        return {1, 0, 0};
    if (lead >= 0xC2 && lead <= 0xDF)
        return {2, 0x80, 0xBF};
    // E0 and ED must be tested before the general three-byte range, which contains both. E0 80 to
    // E0 9F would be overlong, and ED A0 upwards would be surrogates.
    if (lead == 0xE0)
        return {3, 0xA0, 0xBF};
    if (lead == 0xED)
        return {3, 0x80, 0x9F};
    if (lead >= 0xE1 && lead <= 0xEF)
        return {3, 0x80, 0xBF};
    if (lead == 0xF0)
        return {4, 0x90, 0xBF};
    if (lead >= 0xF1 && lead <= 0xF3)
        return {4, 0x80, 0xBF};
    if (lead == 0xF4)
        return {4, 0x80, 0x8F};
    return {0, 0, 0};
}

}  // namespace

// The caller must keep at below text.size(), since the lead byte is read unchecked.
std::size_t utf8SequenceLength(std::string_view text, std::size_t at) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const LeadRule rule = ruleFor(lead);
    if (rule.length <= 1)
        return rule.length;
    if (text.size() - at < rule.length)
        return 0;
    const auto second = static_cast<unsigned char>(text[at + 1]);
    if (second < rule.secondMin || second > rule.secondMax)
        return 0;
    for (std::size_t i = 2; i < rule.length; ++i) {
        if (!isContinuation(static_cast<unsigned char>(text[at + i])))
            return 0;
    }
    return rule.length;
}

std::string replaceInvalidUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t n = utf8SequenceLength(text, i);
        if (n == 0) {
            out.append(kReplacementChar);
            // Advancing by one byte gives one U+FFFD per invalid byte: E2 82 41 becomes two of
            // them and "A".
            ++i;
        } else {
            out.append(text.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace kelvra
