/*
 * Checks the walk that decides whether a text is exactly one JSON value and where its first value
 * ends. For shallow text Boost.JSON is the judge, and both must give the same verdict; very deep
 * text is checked on its own.
 */
#include "json/validate.h"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <string>

#include "json/scan.h"

namespace kelvra::json {
namespace {

// The library's own verdict on shallow text: the walk must agree with it everywhere.
bool libraryAccepts(std::string_view text) {
    // With an error code passed in, malformed text is reported through it and not thrown. The
    // parsed value itself is discarded.
    boost::system::error_code ec;
    boost::json::parse(text, ec, {}, parseOptions());
    return !ec;
}

TEST(Validate, AgreesWithTheLibraryOnShallowText) {
    // The rows carry no expected verdict, and the "Malformed" heading is only a guide for the
    // reader. A new row needs just its text, since the library decides what is right under the
    // shared parse options.
    const std::string_view cases[] = {
        "{}",
        "[]",
        " { } ",
        "[[]]",
        "{\"a\":{}}",
        "[1,-0,1.5e+3,true,false,null,\"s\"]",
        "{\"a\":1,\"b\":[2,{\"c\":\"\\u00e9\\n\"}]}",
        "\"text\"",
        "12",
        "-0.5E-2",
        "null",
        "[\"\xFF\"]",
        // Malformed:
        "",
        " ",
        "{",
        "[",
        "}",
        "]",
        "[}",
        "{]",
        "[1,]",
        "[,]",
        "{,}",
        "{\"a\":1,}",
        "{\"a\" 1}",
        "{\"a\":}",
        "{\"a\":1 \"b\":2}",
        "{1:2}",
        "{a:1}",
        "[1 2]",
        "[01]",
        "[1.]",
        "[.1]",
        "[1e]",
        "[+1]",
        "[tru]",
        "[nulll]",
        "[truefalse]",
        "[\"a\\x\"]",
        "[\"\\u12\"]",
        "[\"a\nb\"]",
        "[\"open]",
        "[1]]",
        "[1] x",
        "{}{}",
        "[1:2]",
        "{\"a\":1:2}",
        "{\"a\"}",
        "[\"\\udc00\"]",
        "[1\"a\"]",
        "{\"a\":[}]",
        "'a'",
        // Around the plain strings, numbers and literals recognised without the library:
        "[\"\",\"plain <&> ascii \x7f\"]",
        "{\"\":\"\"}",
        "[0,-0,0.50,-12.25,123456789012345]",
        "[12345678901234567890123,-0.000000000000000001]",
        "[-]",
        "[-01]",
        "[00]",
        "[0.]",
        "[-.5]",
        "[1.5.5]",
        "[1-2]",
        "[0x10]",
        "[nul]",
        "[truex]",
        "[\"tab\tinside\"]",
        "[\"\xC3\xA9\"]",
    };
    for (std::string_view text : cases) {
        EXPECT_EQ(isOneValue(text), libraryAccepts(text)) << text;
    }
}

TEST(Validate, FirstValueEndStopsAfterTheFirstValue) {
    // The end is an offset into the whole text, leading blanks included: two blanks and nine
    // characters of object make 11.
    EXPECT_EQ(firstValueEnd("  {\"a\":[1]} {"), 11u);
    EXPECT_EQ(firstValueEnd("[]]"), 2u);
    EXPECT_EQ(firstValueEnd("[1] x"), 3u);
    // A mismatched bracket or a text that stops too early has no end to report, so the result is
    // empty.
    EXPECT_FALSE(firstValueEnd("{\"a\":[1} "));
    EXPECT_FALSE(firstValueEnd("[1,"));
}

TEST(Validate, AnyDepthWithinTheTextIsWalkedWithoutRecursion) {
    constexpr std::size_t kDepth = 1'000'000;
    std::string deep;
    // Each even step opens an object and an array inside it, so a million steps give 500,000
    // pairs, a million levels in all. The second loop closes as many.
    for (std::size_t i = 0; i < kDepth; ++i)
        deep += i % 2 == 0 ? "{\"k\":[" : "";
    deep += "0";
    for (std::size_t i = 0; i < kDepth; ++i)
        deep += i % 2 == 0 ? "]}" : "";
    EXPECT_TRUE(isOneValue(deep));
    // Without its last brace the outermost object stays open, which shows that the walk keeps
    // count down to the first level.
    EXPECT_FALSE(isOneValue(deep.substr(0, deep.size() - 1)));
}

}  // namespace
}  // namespace kelvra::json
