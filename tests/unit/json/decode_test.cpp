/*
 * Checks the decoder that fills variables from one JSON object. A Fields table ties member names
 * to typed variables; decodeObject() walks the text, writes the members it finds a field for, and
 * returns false when the text is malformed or a value has the wrong type. Most tests go through
 * decode(), which starts from a Body with recognisable defaults, so that a member left alone
 * differs from one written as empty or zero.
 */
#include "json/decode.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kelvra::json {
namespace {

// The defaults are part of the tests: "unset", -1, the single tag "old" and the limit 9 show
// whether the decoder touched a field.
struct Body {
    std::string title = "unset";
    std::int64_t taskId = -1;
    bool done = false;
    std::vector<std::string> tags{"old"};
    std::optional<std::int64_t> limit = 9;
    std::string metadata = "unset";
    std::size_t metadataSize = 0;
};

bool decodeInto(std::string_view text, Body& body) {
    Fields f;
    f.string("title", body.title);
    f.int64("task_id", body.taskId);
    f.boolean("done", body.done);
    f.strings("tags", body.tags);
    f.optionalInt64("limit", body.limit);
    // Stores the value as compacted text, and separately the size it had when it was sent.
    f.raw("metadata", body.metadata, &body.metadataSize);
    return decodeObject(text, f);
}

// Drops the body on failure, so no test sees one that was filled only in part before the error.
std::optional<Body> decode(std::string_view text) {
    Body body;
    if (!decodeInto(text, body))
        return std::nullopt;
    return body;
}

TEST(DecodeObject, FillsEveryFieldKind) {
    auto body = decode(R"({"title":"Rent","task_id":-42,"done":true,"tags":["a",null,"b"],)"
                       R"("limit":0,"metadata":{"amount":"1"}})");
    ASSERT_TRUE(body);
    EXPECT_EQ(body->title, "Rent");
    EXPECT_EQ(body->taskId, -42);
    EXPECT_TRUE(body->done);
    // A null inside a list of strings keeps its place as an empty string.
    EXPECT_EQ(body->tags, (std::vector<std::string>{"a", "", "b"}));
    EXPECT_EQ(body->limit, 0);
    EXPECT_EQ(body->metadata, R"({"amount":"1"})");
}

TEST(DecodeObject, MatchesNamesExactlyThenIgnoringCase) {
    struct Case {
        std::string_view text;
        std::string title;
    };
    const Case cases[] = {
        {R"({"TITLE":"x"})", "x"},
        {R"({"tItLe":"x"})", "x"},
        {R"({"\u0074itle":"x"})", "x"},
        // A later member for the same field wins, however its name was matched.
        {R"({"title":"a","title":"b"})", "b"},
        {R"({"Title":"a","title":"b"})", "b"},
        {R"({"title":"b","Title":"a"})", "a"},
        {R"({"title":"a","TITLE":"b","title":"c"})", "c"},
        {R"({"titles":"x","titl":"y","t_itle":"z"})", "unset"},
        {"{\"\xC5\xBF"
         "title\":\"x\"}",
         "unset"},
        {"{\"ti\xFFtle\":\"x\"}", "unset"},
    };
    for (const auto& c : cases) {
        auto body = decode(c.text);
        ASSERT_TRUE(body) << c.text;
        EXPECT_EQ(body->title, c.title) << c.text;
    }
    // Case folding reaches ASCII letters from the Kelvin sign and the long s as well.
    auto folded = decode("{\"TAS\xE2\x84\xAA_ID\":3,\"\xC5\xBFtatus\":1}");
    ASSERT_TRUE(folded);
    // The bytes E2 84 AA are the Kelvin sign, which folds to k, so the name becomes task_id and 3
    // arrives here. The name with the long s folds to status, which has no field and is skipped.
    EXPECT_EQ(folded->taskId, 3);
}

TEST(DecodeObject, PrefersTheExactNameOverAFoldedOne) {
    std::string lower, upper;
    Fields f;
    f.string("id", lower);
    f.string("ID", upper);
    // "ID" matches the second field exactly. "iD" matches neither exactly and both by folding, and
    // goes to "id", the field registered first. Since a later member overwrites an earlier one, a
    // wrong choice would show in upper.
    ASSERT_TRUE(decodeObject(R"({"ID":"exact","iD":"folded"})", f));
    EXPECT_EQ(upper, "exact");
    EXPECT_EQ(lower, "folded");
}

TEST(DecodeObject, NullMembersAndNullBody) {
    auto body = decode(R"({"title":null,"task_id":null,"done":null,"tags":null,"limit":null,)"
                       R"("metadata":null})");
    ASSERT_TRUE(body);
    // Null leaves plain strings, numbers and booleans at their old value, but it empties a list
    // and clears an optional, and a raw field stores the word null itself.
    const Body untouched;
    EXPECT_EQ(body->title, untouched.title);
    EXPECT_EQ(body->taskId, untouched.taskId);
    EXPECT_EQ(body->done, untouched.done);
    EXPECT_TRUE(body->tags.empty());
    EXPECT_FALSE(body->limit);
    EXPECT_EQ(body->metadata, "null");

    // A body of null counts as success and sets nothing. Whatever follows the word is not looked
    // at, as with an object.
    for (std::string_view text : {"null", " \n null", "null garbage", "null{"}) {
        auto nothing = decode(text);
        ASSERT_TRUE(nothing) << text;
        EXPECT_EQ(nothing->title, "unset");
        EXPECT_EQ(nothing->metadata, "unset");
    }
}

TEST(DecodeObject, ReadsOnlyTheFirstValue) {
    // Decoding stops at the closing brace of the first object, so neither garbage nor a second
    // object after it can fail the body or overwrite the title.
    for (std::string_view text :
         {R"({"title":"a"} trailing garbage {)", R"({"title":"a"}{"title":"b"})",
          " {\"title\":\"a\"}\n\n", R"({"title":"a"}])"}) {
        auto body = decode(text);
        ASSERT_TRUE(body) << text;
        EXPECT_EQ(body->title, "a") << text;
    }
}

TEST(DecodeObject, IgnoresUnknownMembersOfAnyShape) {
    // Skipping an unknown member has to respect strings: the values "}" and "]\"}" contain
    // brackets that close nothing. The inner title must not reach the field either, because only
    // top-level members count.
    auto body = decode(R"({"x":{"title":"inner","y":[1,{"z":"}"}]},"s":"]\"}","title":"outer"})");
    ASSERT_TRUE(body);
    EXPECT_EQ(body->title, "outer");
}

TEST(DecodeObject, IntegerBounds) {
    // Both ends of the 64-bit range must arrive exactly; one step further, in either direction, is
    // refused as a bad body below.
    EXPECT_EQ(decode(R"({"task_id":-9223372036854775808})")->taskId, INT64_MIN);
    EXPECT_EQ(decode(R"({"task_id":9223372036854775807})")->taskId, INT64_MAX);
    EXPECT_EQ(decode(R"({"task_id":-0})")->taskId, 0);
    EXPECT_EQ(decode(R"({"limit":7})")->limit, 7);
}

TEST(DecodeObject, RejectsBadBodiesAndWrongTypes) {
    // The top level has to be an object or null. Integers must be written as integers: 1.0 and 1e2
    // are refused although their values are whole.
    const std::string_view cases[] = {
        "",
        "   ",
        "{",
        R"({"title":"a")",
        R"({"title":"a",)",
        "nul",
        "{'title':'a'}",
        R"({"title":"a",})",
        "[]",
        R"("title")",
        "1",
        "true",
        R"({"title":1})",
        R"({"title":["a"]})",
        R"({"task_id":"1"})",
        R"({"task_id":1.0})",
        R"({"task_id":1e2})",
        R"({"task_id":9223372036854775808})",
        R"({"task_id":-9223372036854775809})",
        R"({"done":"true"})",
        R"({"done":0})",
        R"({"tags":"a"})",
        R"({"tags":["a",1]})",
        R"({"tags":{}})",
        R"({"limit":1.5})",
        R"({"limit":false})",
        // A wrong type fails the body even after good members.
        R"({"title":"ok","done":1,"task_id":5})",
    };
    for (std::string_view text : cases) {
        EXPECT_FALSE(decode(text)) << text;
    }
}

TEST(DecodeObject, AcceptsAnyNestingDepth) {
    // A decoder that called itself once per level could run out of stack at this depth.
    constexpr std::size_t kDepth = 100'000;
    const std::string deep =
        std::string(kDepth, '[') + "{\"k\": [1, \"s\"]}" + std::string(kDepth, ']');
    auto body = decode("{\"x\":" + deep + ",\"metadata\": " + deep + ",\"title\":\"t\"}");
    ASSERT_TRUE(body);
    EXPECT_EQ(body->title, "t");
    // Only the blanks inside the innermost object are gone; all the brackets around it are kept.
    EXPECT_EQ(body->metadata,
              std::string(kDepth, '[') + "{\"k\":[1,\"s\"]}" + std::string(kDepth, ']'));

    // Deep but malformed, or deep where a list of strings belongs, still fails the body.
    EXPECT_FALSE(decode("{\"x\":" + std::string(kDepth, '[') + std::string(kDepth - 1, ']') + "}"));
    EXPECT_FALSE(decode("{\"tags\":" + deep + "}"));
}

TEST(DecodeObject, ReplacesInvalidUtf8InStrings) {
    auto body = decode("{\"title\":\"a\xFF\xC0\",\"tags\":[\"\xE2\x80\"]}");
    ASSERT_TRUE(body);
    // Each bad byte becomes its own U+FFFD, written EF BF BD: two for FF C0 here, and two for the
    // cut-off sequence E2 80 below.
    EXPECT_EQ(body->title, "a\xEF\xBF\xBD\xEF\xBF\xBD");
    EXPECT_EQ(body->tags, std::vector<std::string>{"\xEF\xBF\xBD\xEF\xBF\xBD"});
}

TEST(DecodeObject, ResolvesStringEscapes) {
    auto body = decode(R"({"title":"\u00e9\/\"\\\n\ud83d\ude00<"})");
    ASSERT_TRUE(body);
    EXPECT_EQ(body->title, "\u00e9/\"\\\n\U0001F600<");
}

TEST(DecodeObject, KeepsRawMetadataAsSentButCompacted) {
    struct Case {
        std::string_view value;  // as sent
        std::string stored;
    };
    const Case cases[] = {
        {R"({ "amount" : "1.50" , "n" : [ 1.50 , 1e3 , -0 , 1E+2 ] })",
         R"({"amount":"1.50","n":[1.50,1e3,-0,1E+2]})"},
        {R"("caf\u00e9 \/ x")", R"("caf\u00e9 \/ x")"},
        {R"({"html":"<a href='x'>&</a>", "  key  ":" spaced  text "})",
         R"({"html":"\u003ca href='x'\u003e\u0026\u003c/a\u003e","  key  ":" spaced  text "})"},
        {"\"\u2028\u2029\\u2028\"", R"("\u2028\u2029\u2028")"},
        {"[\n\t1,\r\n\"\xFF\"\n]", "[1,\"\xEF\xBF\xBD\"]"},
        {"1.50", "1.50"},
        {"false", "false"},
        {R"({})", "{}"},
    };
    for (const auto& c : cases) {
        // The blanks around the value belong to neither the stored text nor the counted size.
        const std::string text =
            "{\"metadata\" :  " + std::string(c.value) + "  , \"title\":\"t\"}";
        auto body = decode(text);
        ASSERT_TRUE(body) << c.value;
        EXPECT_EQ(body->metadata, c.stored) << c.value;
        EXPECT_EQ(body->metadataSize, c.value.size()) << c.value;
        EXPECT_EQ(body->title, "t");
    }
}

}  // namespace
}  // namespace kelvra::json
