// The default amount of a task's metadata.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "db/tasks.h"

namespace kelvra::db {
namespace {

TEST(TaskExtractAmount, OnlyAStringAmountOfAnObjectCounts) {
    // An empty result stands for "no usable amount". The whole text must be valid JSON: a stray
    // "x" after the object or a missing closing brace yields nothing, although the amount itself
    // was readable.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {R"({"amount":"12.50"})", "12.50"},
        {R"({ "note": [1, {"amount":"9"}], "amount" : "7" })", "7"},
        {R"({"amount":"1\u00e9\"x"})", "1\xC3\xA9\"x"},  // escapes resolved
        {R"({"amount":"1","amount":"2"})", "2"},         // the later member wins
        {R"({"amount":12.5})", ""},
        {R"({"amount":null})", ""},
        {R"({"amount":{"value":"3"}})", ""},
        {R"({"Amount":"5"})", ""},  // member names are exact
        {R"({})", ""},
        {"null", ""},
        {R"(["amount","5"])", ""},
        {R"("amount")", ""},
        {R"({"amount":"5"} x)", ""},
        {R"({"amount":"5")", ""},
        {"", ""},
    };
    for (const auto& [metadata, amount] : cases)
        EXPECT_EQ(extractAmount(metadata), amount) << metadata;

    // Parsing that recursed once per bracket could exhaust the stack at 100,000 levels. The amount
    // comes after the nested arrays, so they have to be passed to reach it.
    const std::string deep = std::string(100'000, '[') + std::string(100'000, ']');
    EXPECT_EQ(extractAmount("{\"deep\":" + deep + ",\"amount\":\"3\"}"), "3");
}

}  // namespace
}  // namespace kelvra::db
