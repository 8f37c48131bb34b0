#include "handlers/amount.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>

namespace kelvra::handlers {

namespace {

bool isDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isHexDigit(char c) {
    return isDecimalDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Consumes a run of digits of the given kind; the number of digits taken.
std::size_t skipDigits(std::string_view& s, bool (*isDigit)(char)) {
    std::size_t n = 0;
    while (n < s.size() && isDigit(s[n]))
        ++n;
    s.remove_prefix(n);
    return n;
}

void skipSign(std::string_view& s) {
    if (!s.empty() && (s.front() == '+' || s.front() == '-'))
        s.remove_prefix(1);
}

// Digits with an optional point and at least one digit on either side of it.
bool consumeMantissa(std::string_view& s, bool (*isDigit)(char)) {
    std::size_t digits = skipDigits(s, isDigit);
    if (!s.empty() && s.front() == '.') {
        s.remove_prefix(1);
        digits += skipDigits(s, isDigit);
    }
    return digits > 0;
}

// An exponent marker, an optional sign and decimal digits; `required` when the form needs one.
bool consumeExponent(std::string_view& s, std::string_view markers, bool required) {
    if (s.empty() || markers.find(s.front()) == std::string_view::npos)
        return !required;
    s.remove_prefix(1);
    skipSign(s);
    return skipDigits(s, isDecimalDigit) > 0;
}

// The number grammar alone: strtod would also take blanks, words and "nan(...)".
bool isNumberSyntax(std::string_view s) {
    skipSign(s);
    const bool hex = s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X');
    if (hex)
        s.remove_prefix(2);
    if (!consumeMantissa(s, hex ? isHexDigit : isDecimalDigit))
        return false;
    if (!consumeExponent(s, hex ? "pP" : "eE", hex))
        return false;
    return s.empty();
}

}  // namespace

bool isNonNegativeAmount(std::string_view text) {
    if (!isNumberSyntax(text))
        return false;
    const std::string copy(text);
    errno = 0;
    const double value = std::strtod(copy.c_str(), nullptr);
    // ERANGE also reports an underflow, which rounds towards zero and is a valid amount.
    if (errno == ERANGE && std::isinf(value))
        return false;
    return !(value < 0);
}

}  // namespace kelvra::handlers
