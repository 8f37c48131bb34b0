#include "json/validate.h"

#include <boost/json/parser.hpp>
#include <boost/json/stream_parser.hpp>

#include <vector>

#include "json/scan.h"

namespace kelvra::json {

namespace {

bool endsScalar(char c) {
    return c == ',' || c == ':' || c == '}' || c == ']' || isJsonWhitespace(c);
}

// Checks each scalar of a container on its own, so the library never sees nesting.
class ScalarCheck {
  public:
    ScalarCheck() : parser_({}, parseOptions()) {}

    // The index past the scalar starting at `at`, if it is a well-formed value.
    std::optional<std::size_t> end(std::string_view text, std::size_t at) {
        std::size_t stop = at;
        if (text[at] == '"') {
            stop = skipString(text, at);
        } else {
            while (stop < text.size() && !endsScalar(text[stop]))
                ++stop;
        }
        parser_.reset();
        boost::system::error_code ec;
        parser_.write(text.data() + at, stop - at, ec);
        if (ec)
            return std::nullopt;
        return stop;
    }

  private:
    boost::json::parser parser_;
};

// What may come next inside the innermost open container.
enum class Expect { ValueOrClose, Value, KeyOrClose, Key, Colon, CommaOrClose };

// `at` is an opening bracket; the index past its matching bracket when all between is valid.
std::optional<std::size_t> containerEnd(std::string_view text, std::size_t at) {
    ScalarCheck scalar;
    std::vector<char> closers;  // the closing bracket of each open container, innermost last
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
