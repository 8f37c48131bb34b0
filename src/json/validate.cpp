#include "json/validate.h"

#include <boost/json/parser.hpp>
#include <boost/json/stream_parser.hpp>

#include <algorithm>
#include <optional>
#include <string>

#include "json/scan.h"

namespace kelvra::json {

namespace {

bool endsScalar(char c) {
    return c == ',' || c == ':' || c == '}' || c == ']' || isJsonWhitespace(c);
}

// Whether [at, stop) is a string of printable ASCII without escapes: valid without the library.
bool isPlainString(std::string_view text, std::size_t at, std::size_t stop) {
    if (stop - at < 2 || text[stop - 1] != '"')
        return false;
    for (std::size_t i = at + 1; i + 1 < stop; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c >= 0x80 || c == '\\' || c == '"')
            return false;
    }
    return true;
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Whether `token` is an integer or a decimal without exponent, as JSON writes them:
// -?(0|[1-9][0-9]*)(\.[0-9]+)?. Kept short so that the library would read it exactly.
bool isPlainNumber(std::string_view token) {
    constexpr std::size_t kMaxPlainDigits = 15;
    if (token.starts_with('-'))
        token.remove_prefix(1);
    if (token.empty() || token.size() > kMaxPlainDigits + 1 ||
        (token[0] == '0' && token.size() > 1 && token[1] != '.'))
        return false;
    const std::size_t point = token.find('.');
    const std::string_view whole = token.substr(0, point);
    const std::string_view fraction =
        point == std::string_view::npos ? std::string_view("0") : token.substr(point + 1);
    auto digitsOnly = [](std::string_view part) {
        return !part.empty() && std::all_of(part.begin(), part.end(), isDigit);
    };
    return digitsOnly(whole) && digitsOnly(fraction);
}

bool isLiteral(std::string_view token) {
    return token == "true" || token == "false" || token == "null";
}

// Checks each scalar of a container on its own, so the library never sees nesting. Plain strings,
// numbers and literals, most of what stored metadata holds, are recognised here; everything else
// goes to the library, made only when first needed.
class ScalarCheck {
  public:
    // The index past the scalar starting at `at`, if it is a well-formed value.
    std::optional<std::size_t> end(std::string_view text, std::size_t at) {
        std::size_t stop = at;
        if (text[at] == '"') {
            stop = skipString(text, at);
            if (isPlainString(text, at, stop))
                return stop;
        } else {
            while (stop < text.size() && !endsScalar(text[stop]))
                ++stop;
            const std::string_view token = text.substr(at, stop - at);
            if (isLiteral(token) || isPlainNumber(token))
                return stop;
        }
        if (!parser_)
            parser_.emplace(boost::json::storage_ptr(), parseOptions());
        parser_->reset();
        boost::system::error_code ec;
        parser_->write(text.data() + at, stop - at, ec);
        if (ec)
            return std::nullopt;
        return stop;
    }

  private:
    std::optional<boost::json::parser> parser_;
};

// What may come next inside the innermost open container.
enum class Expect { ValueOrClose, Value, KeyOrClose, Key, Colon, CommaOrClose };

// `at` is an opening bracket; the index past its matching bracket when all between is valid.
std::optional<std::size_t> containerEnd(std::string_view text, std::size_t at) {
    ScalarCheck scalar;
    // The closing bracket of each open container, innermost last; a string keeps the usual few
    // levels without allocating.
    std::string closers;
    Expect expect = Expect::Value;
    for (std::size_t i = at;; i = skipWhitespace(text, i)) {
        if (i >= text.size())
            return std::nullopt;
        const char c = text[i];
        const bool closes = !closers.empty() && c == closers.back();
        switch (expect) {
            case Expect::ValueOrClose:
            case Expect::KeyOrClose:
            case Expect::CommaOrClose:
                if (closes) {
                    closers.pop_back();
                    ++i;
                    if (closers.empty())
                        return i;
                    expect = Expect::CommaOrClose;
                    continue;
                }
                if (expect == Expect::CommaOrClose) {
                    if (c != ',')
                        return std::nullopt;
                    ++i;
                    expect = closers.back() == '}' ? Expect::Key : Expect::Value;
                    continue;
                }
                break;
            case Expect::Colon:
                if (c != ':')
                    return std::nullopt;
                ++i;
                expect = Expect::Value;
                continue;
            default:
                break;
        }
        if (expect == Expect::Key || expect == Expect::KeyOrClose) {
            if (c != '"')
                return std::nullopt;
            expect = Expect::Colon;
        } else if (c == '{' || c == '[') {
            closers.push_back(c == '{' ? '}' : ']');
            expect = c == '{' ? Expect::KeyOrClose : Expect::ValueOrClose;
            ++i;
            continue;
        } else {
            expect = Expect::CommaOrClose;
        }
        const auto end = scalar.end(text, i);
        if (!end)
            return std::nullopt;
        i = *end;
    }
}

}  // namespace

std::optional<std::size_t> firstValueEnd(std::string_view text) {
    const std::size_t start = skipWhitespace(text, 0);
    if (start < text.size() && (text[start] == '{' || text[start] == '['))
        return containerEnd(text, start);
    // A scalar has no depth; the library reads it and stops where it ends.
    boost::json::stream_parser parser({}, parseOptions());
    boost::system::error_code ec;
    const std::size_t used = parser.write_some(text.data(), text.size(), ec);
    if (ec || !parser.done())
        return std::nullopt;
    return used;
}

bool isOneValue(std::string_view text) {
    const std::size_t start = skipWhitespace(text, 0);
    if (start < text.size() && (text[start] == '{' || text[start] == '[')) {
        const auto end = containerEnd(text, start);
        return end && skipWhitespace(text, *end) == text.size();
    }
    boost::json::parser parser({}, parseOptions());
    boost::system::error_code ec;
    parser.write(text.data(), text.size(), ec);
    return !ec;
}

}  // namespace kelvra::json
