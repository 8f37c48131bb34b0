/*
 * Checks the writer that builds JSON text call by call, and encode() and tryEncode() on top of it.
 * Callers open and close objects and arrays and hand over keys and values; the writer places the
 * commas and escapes the strings. Raw JSON is checked and compacted on its way in; an invalid
 * piece becomes null and is remembered as a failure, which tryEncode() returns as an error while
 * encode() still gives the text. Both encoders end with a line feed, which text() alone does not
 * have.
 */
#include "json/writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace kelvra::json {
namespace {

TEST(JsonWriter, EscapesStrings) {
    struct Case {
        std::string input;
        std::string expected;  // the JSON string, quotes included
    };
    const Case cases[] = {
        {R"(a"b\c/)", R"("a\"b\\c/")"},
        {"\n\r\t", R"("\n\r\t")"},
        {std::string("\x00\x01\b\f\x1f", 5), R"("\u0000\u0001\u0008\u000c\u001f")"},
        {"\x7f", "\"\x7f\""},
        {"<b>&amp;", R"("\u003cb\u003e\u0026amp;")"},
        {"a\u2028b\u2029c", R"("a\u2028b\u2029c")"},
        {"\u00e9\u20ac\U0001F600\u2027", "\"\u00e9\u20ac\U0001F600\u2027\""},
        // Each byte outside a well-formed sequence becomes one U+FFFD.
        {"a\xff"
         "b",
         "\"a\xEF\xBF\xBD"
         "b\""},
        {"\xE2\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // truncated
        {"\xC0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // overlong
        {"\xE0\x80\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // overlong
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // surrogate
        {"\xF4\x90\x80\x80x",
         "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDx\""},  // beyond U+10FFFF
        {"\x80"
         "\xF0\x9F\x98\x80",
         "\"\xEF\xBF\xBD\xF0\x9F\x98\x80\""},
    };
    for (const auto& c : cases) {
        Writer w;
        w.string(c.input);
        EXPECT_EQ(w.text(), c.expected) << c.input;
    }
}

struct Item {
    std::string name;
    std::vector<std::string> tags;

    // Lets write() and encode() handle this type, also as an element of a vector. Members appear
    // in the order of the calls, and each key has to be followed by exactly one value.
    void toJson(Writer& w) const {
        w.beginObject();
        w.member("name", name);
        w.key("tags");
        write(w, tags);
        w.key("none");
        w.null();
        w.endObject();
    }
};

TEST(JsonWriter, WritesStructureInOrderWithTrailingLineFeed) {
    const std::vector<Item> items{{"a<", {"x", "y"}}, {"b", {}}};
    EXPECT_EQ(encode(items),
              "[{\"name\":\"a\\u003c\",\"tags\":[\"x\",\"y\"],\"none\":null},"
              "{\"name\":\"b\",\"tags\":[],\"none\":null}]\n");

    Writer w;
    w.beginObject();
    // The smallest and largest 64-bit integers must come out digit for digit, without passing
    // through a floating-point type.
    w.member("min", std::numeric_limits<std::int64_t>::min());
    w.member("max", std::numeric_limits<std::int64_t>::max());
    w.member("zero", 0);
    w.member("yes", true);
    w.member("no", false);
    // Escapes the name as well, so the quote inside it becomes \" and does not end the key early.
    w.escapedKey("k\"ey");
    w.string("v");
    w.endObject();
    EXPECT_EQ(w.text(), R"({"min":-9223372036854775808,"max":9223372036854775807,"zero":0,)"
                        R"("yes":true,"no":false,"k\"ey":"v"})");
}

// Long enough to outgrow the writer's first buffer many times, at every kind of call.
TEST(JsonWriter, TextStaysWholeAsTheBufferGrows) {
    Writer w;
    // Built by plain string appends next to the writer's calls, so text lost or doubled when the
    // buffer moves shows up as a difference.
    std::string expected = "[";
    w.beginArray();
    for (int i = 0; i < 200; ++i) {
        w.beginObject();
        w.member("id", i);
        const std::string n = std::to_string(i);
        // Escapes and multi-byte characters go their own ways into the buffer; plain text too.
        w.member("title", std::string("t").append(n).append("\xc3\xa9<\n"));
        w.key("metadata");
        // The blanks are given to be removed: the expected text below has {"a":[1,2]}.
        w.raw(R"({ "a" : [1, 2] })");
        w.endObject();
        // The writer places the separators itself; here the comma has to be left out by hand
        // before the first object.
        expected.append(i == 0 ? "" : ",").append(R"({"id":)").append(n);
        expected.append(R"(,"title":"t)").append(n).append("\xc3\xa9\\u003c\\n");
        expected.append(R"(","metadata":{"a":[1,2]}})");
    }
    w.endArray();
    EXPECT_EQ(w.text(), expected + "]");
}

TEST(JsonWriter, WritesMapsWithSortedKeys) {
    // The entries are listed out of order, but std::map iterates by key, so the text starts with
    // "a".
    const std::map<std::string, std::string> settings{
        {"currency", "EUR"}, {"color_mode", "dark"}, {"a", "1"}};
    EXPECT_EQ(encode(settings), R"({"a":"1","color_mode":"dark","currency":"EUR"})"
                                "\n");
    EXPECT_EQ(encode(std::map<std::string, std::int64_t>{}), "{}\n");
}

struct WithRaw {
    std::string metadata;

    void toJson(Writer& w) const {
        w.beginObject();
        w.member("id", 1);
        w.key("metadata");
        // The text is checked only at this point, after the key is already written. An invalid
        // value therefore has to become null, or the key would be left without one.
        w.raw(metadata);
        w.endObject();
    }
};

TEST(JsonWriter, RawValuesAreCompactedWithNumbersAndEscapesKept) {
    struct Case {
        std::string stored;
        std::string written;
    };
    // Compaction removes blanks only outside strings and leaves numbers as spelled, so 1.50 and
    // 1e3 stay. The last row nests 100,000 arrays around a single blank, to show that depth is no
    // obstacle.
    const Case cases[] = {
        {"{}", "{}"},
        {"null", "null"},
        {" \n{ \"amount\" : \"12.50\" ,\t\"n\": [ 1.50, 1e3, -0 ] }\r\n",
         R"({"amount":"12.50","n":[1.50,1e3,-0]})"},
        {R"({"s":"\u00e9\/ a b\"<&>"})", R"({"s":"\u00e9\/ a b\"\u003c\u0026\u003e"})"},
        {"\"\u2028\xff\"", "\"\\u2028\xEF\xBF\xBD\""},
        // Plain runs broken by characters written in another form, at either end.
        {"[\"<ab>cd&\x7f\xC3\xA9"
         "ef\\\"\"]",
         R"(["\u003cab\u003ecd\u0026)"
         "\x7f\xC3\xA9"
         R"(ef\""])"},
        {std::string(100'000, '[') + " " + std::string(100'000, ']'),
         std::string(100'000, '[') + std::string(100'000, ']')},
    };
    for (const auto& c : cases) {
        auto encoded = tryEncode(WithRaw{c.stored});
        ASSERT_TRUE(encoded) << c.stored;
        EXPECT_EQ(*encoded, "{\"id\":1,\"metadata\":" + c.written + "}\n") << c.stored;
    }
}

TEST(JsonWriter, InvalidRawValueFailsEncoding) {
    // An empty text is no value, "{} {}" is two values, and the deep row lacks one of its 100,000
    // closing brackets.
    const std::vector<std::string> invalid{
        "", "{", "{} {}", "[1,]", "nul", std::string(100'000, '[') + std::string(99'999, ']')};
    for (const auto& stored : invalid) {
        auto encoded = tryEncode(WithRaw{stored});
        ASSERT_FALSE(encoded) << stored;
        EXPECT_NE(encoded.error().message.find("invalid raw JSON"), std::string::npos);
        // The unchecked form still yields well-formed JSON.
        EXPECT_EQ(encode(WithRaw{stored}), "{\"id\":1,\"metadata\":null}\n");
    }
}

// A value written once and repeated, wherever it stands (first or later in an array, after a
// key, as a whole object), gives the text of writing it anew each time.
TEST(JsonWriter, RepeatedValuesReadAsIfWrittenAgain) {
    // Has an escaped string, a nested array and several commas inside it, so a copy that is cut at
    // the wrong place would not match.
    const auto value = [](Writer& w) {
        w.beginObject();
        w.member("name", "<a & b>");
        w.key("list");
        write(w, std::vector<std::int64_t>{1, -2});
        w.endObject();
    };
    Writer fresh;
    fresh.beginArray();
    value(fresh);
    value(fresh);
    fresh.beginObject();
    fresh.key("again");
    value(fresh);
    fresh.endObject();
    fresh.endArray();

    Writer copied;
    copied.beginArray();
    // Runs the callback once, writing its value in place, and returns the span of text it
    // produced. A later repeat() copies that span without running the callback again.
    const Writer::Span span = copied.recorded(value);
    copied.repeat(span);
    copied.beginObject();
    copied.key("again");
    // After a key the copy must come without a comma, whereas the repeat inside the array above
    // needed one, so the separator depends on the place and not on the span.
    copied.repeat(span);
    copied.endObject();
    copied.endArray();
    EXPECT_EQ(copied.text(), fresh.text());

    // Recorded after other values, the span starts after their separator.
    Writer later;
    later.beginArray();
    later.integer(7);
    // If the comma after 7 were part of the span, repeating it would give [7,"x",,"x"].
    const Writer::Span second = later.recorded([](Writer& w) { w.string("x"); });
    later.repeat(second);
    later.endArray();
    EXPECT_EQ(later.text(), R"([7,"x","x"])");
}

// A repeated value whose raw part was invalid repeats the null, and the encoding still fails.
TEST(JsonWriter, RepeatedInvalidRawValueKeepsTheFailure) {
    Writer w;
    w.beginArray();
    // The lone brace is found invalid while recording, so the span already holds the null, and the
    // copy repeats it.
    const Writer::Span span = w.recorded([](Writer& out) { write(out, WithRaw{"{"}); });
    w.repeat(span);
    w.endArray();
    EXPECT_EQ(w.text(), R"([{"id":1,"metadata":null},{"id":1,"metadata":null}])");
    // The text above is well-formed and shows no sign of trouble, so a caller who needs to know
    // has to ask for the failure.
    EXPECT_TRUE(w.failure());
}

}  // namespace
}  // namespace kelvra::json
