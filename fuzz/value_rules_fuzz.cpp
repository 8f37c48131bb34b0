// Fuzz target for the rules single values of a request meet: the month text, the completion
// amount and the receipt file name. The first input byte picks the rule, the rest is the text.
// Each rule is checked against an independent reading of its documented form, and what a rule
// accepts must be safe for its use: month arithmetic round-trips, an amount parses as a finite
// non-negative number, and a receipt name joined to a directory stays one file inside it.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "domain/year_month.h"
#include "fuzz_seeds.h"
#include "handlers/amount.h"
#include "handlers/receipt_files.h"
#include "util/parse_int.h"

namespace {

using kelvra::fuzz::require;
namespace domain = kelvra::domain;

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Year: 1 to 4 bytes, all digits after an optional sign; month: two digits, 01 to 12 (or a sign
// and one digit, which a base-10 parse also reads).
bool modelYearMonth(std::string_view s) {
    if (s.size() != 7 || s[4] != '-')
        return false;
    const auto integer = [](std::string_view t) {
        if (!t.empty() && (t[0] == '+' || t[0] == '-'))
            t.remove_prefix(1);
        return !t.empty() && std::all_of(t.begin(), t.end(), isDigit);
    };
    const std::string_view month = s.substr(5);
    if (!integer(s.substr(0, 4)) || !integer(month) || month[0] == '-')
        return false;
    const int value = month[0] == '+' ? month[1] - '0' : (month[0] - '0') * 10 + (month[1] - '0');
    return value >= 1 && value <= 12;
}

void checkYearMonth(std::string_view text) {
    const bool valid = domain::isValidYearMonth(text);
    require(valid == modelYearMonth(text));
    // Arithmetic never fails, whatever it is given.
    domain::monthIndex(text);
    domain::monthsBetween(text, "2024-01");
    const std::string normal = domain::addMonths(text, 0);
    if (!valid)
        return;
    // A valid month's year is -999..9999, so its normal form is again a valid month.
    require(domain::isValidYearMonth(normal));
    require(domain::monthIndex(normal) == domain::monthIndex(text));
    const int delta = static_cast<int>(domain::monthIndex(text) % 97) - 48;
    const std::string moved = domain::addMonths(text, delta);
    // Years beyond four characters (past 9999 or before -999) have no month text.
    if (!domain::isValidYearMonth(moved))
        return;
    require(domain::monthsBetween(text, moved) == delta);
    require(domain::addMonths(moved, -delta) == normal);
}

// A finite value read by std::from_chars from the whole text (hexadecimal after "0x" with its
// binary exponent), or nothing when it cannot read all of it into a finite double.
std::optional<double> fromCharsAmount(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    auto format = std::chars_format::general;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        if (text.find_first_of("pP") == std::string_view::npos)
            return std::nullopt;
        format = std::chars_format::hex;
    }
    // from_chars reads words ("inf", "nan") and a second sign, which no amount has; libstdc++ 12
    // also reads "p+-1" as a binary exponent.
    if (text.empty() || !(isDigit(text[0]) || text[0] == '.' || format == std::chars_format::hex))
        return std::nullopt;
    if (text.find_first_of("+-") != text.find_last_of("+-"))
        return std::nullopt;
    if (format == std::chars_format::hex && (text[0] == '+' || text[0] == '-'))
        return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, format);
    if (ec != std::errc{} || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return negative ? -value : value;
}

void checkAmount(std::string_view text) {
    const bool accepted = kelvra::handlers::isNonNegativeAmount(text);
    if (accepted) {
        const std::string copy(text);
        char* end = nullptr;
        const double value = std::strtod(copy.c_str(), &end);
        require(end == copy.c_str() + copy.size());
        require(std::isfinite(value) && !(value < 0));
        require(copy.find_first_not_of("0123456789abcdefABCDEFxXpP.+-") == std::string::npos);
    }
    if (const auto value = fromCharsAmount(text))
        require(accepted == !(*value < 0));
}

bool isLowerHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f');
}

// Groups of 8, 4, 4, 4 and 12 lower-case hex digits, a dot and one of the image or PDF kEndings.
bool modelReceiptName(std::string_view name) {
    constexpr std::array<std::size_t, 5> kGroups{8, 4, 4, 4, 12};
    for (std::size_t i = 0; i < kGroups.size(); ++i) {
        if (name.size() < kGroups[i] ||
            !std::all_of(name.begin(), name.begin() + kGroups[i], isLowerHex))
            return false;
        name.remove_prefix(kGroups[i]);
        const char separator = i + 1 < kGroups.size() ? '-' : '.';
        if (name.empty() || name[0] != separator)
            return false;
        name.remove_prefix(1);
    }
    constexpr std::array<std::string_view, 6> kEndings{"pdf", "jpg", "jpeg", "png", "webp", "gif"};
    return std::find(kEndings.begin(), kEndings.end(), name) != kEndings.end();
}

void checkReceiptName(std::string_view name) {
    const bool valid = kelvra::handlers::isValidReceiptFilename(name);
    require(valid == modelReceiptName(name));
    if (!valid)
        return;
    const std::filesystem::path dir = "/srv/receipts";
    const auto joined = (dir / std::string(name)).lexically_normal();
    require(joined.parent_path() == dir && joined.filename() == std::string(name));
}

}  // namespace

namespace kelvra::fuzz {

Seeds seeds() {
    return {{"m2024-01", "m-999-12", "m+001-+1", "m2024-13", "a12.50", "a0x1.8p3", "a-0", "a1e309",
             "a4.9e-325", "a.5", "a+7", "anan", "r0123abcd-0000-4000-8000-00000000beef.pdf",
             "r0123ABCD-0000-4000-8000-00000000beef.pdf", "r../x.pdf"},
            {"-", "+", ".", "e", "p", "0x", "pdf", "jpeg", "webp", "0000", "-12", "9999"}};
}

}  // namespace kelvra::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0]) {
        case 'm':
            checkYearMonth(text);
            break;
        case 'a':
            checkAmount(text);
            break;
        case 'r':
            checkReceiptName(text);
            break;
        default:
            // Any other byte runs all three, so mutations of the selector still find text.
            checkYearMonth(text);
            checkAmount(text);
            checkReceiptName(text);
    }
    return 0;
}
