#include "json/year_month.h"

#include <gtest/gtest.h>

#include <string_view>

namespace kelvra::json {
namespace {

TEST(IsValidYearMonth, AcceptsAndRejects) {
    struct Case {
        std::string_view text;
        bool valid;
    };
    const Case cases[] = {
        {"2025-03", true},
        {"0000-12", true},
        {"2025-12", true},
        {"2025-01", true},
        // The year is any integer the standard parse accepts, sign included.
        {"+202-03", true},
        {"-001-03", true},
        {"2025-+1", true},
        {"2025-00", false},
        {"2025-13", false},
        {"2025--1", false},
        {"2025-3", false},
        {"2025/03", false},
        {"2025-03-01", false},
        {"abcd-01", false},
        {"2025-0a", false},
        {"20 5-03", false},
        {"+-25-03", false},
        {"2025-+-", false},
        {"", false},
        // Seven characters but more than seven bytes.
        {"2025-0\xC3\xA9", false},
        {"\xC3\xA9"
         "25-03",
         false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isValidYearMonth(c.text), c.valid) << c.text;
    }
}

}  // namespace
}  // namespace kelvra::json
