#include "domain/year_month.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>
#include <utility>

namespace kelvra::domain {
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

TEST(MonthIndex, CountsMonthsAndZeroesMalformedParts) {
    const std::pair<std::string_view, std::int64_t> cases[] = {
        {"2025-03", 24302},
        {"2025-01", 24300},
        {"2000-01", 24000},
        {"2024-12", 24299},
        {"0000-01", 0},
        {"2025-3", 0},                         // shorter than seven characters
        {"", 0},                               //
        {"abcd-05", 4},                        // letters in the year count as 0
        {"2025-xx", 24299},                    // ... and in the month
        {"-001-01", -12},                      // a signed year
        {"2025-+3", 24302},                    // a signed month
        {"2025-123", 24422},                   // everything from the sixth character on
        {"2025-99999999999999999999", 24299},  // out of range counts as 0
    };
    for (const auto& [month, index] : cases)
        EXPECT_EQ(monthIndex(month), index) << month;
}

TEST(AddMonths, CrossesYearsBothWays) {
    struct Case {
        const char* month;
        int delta;
        const char* expected;
    };
    const Case cases[] = {
        {"2025-03", -6, "2024-09"}, {"2025-01", -1, "2024-12"}, {"2025-11", 3, "2026-02"},
        {"2025-12", 1, "2026-01"},  {"2024-12", 0, "2024-12"},  {"2025-06", -30, "2022-12"},
        {"0001-03", -2, "0001-01"}, {"9999-12", -6, "9999-06"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(addMonths(c.month, c.delta), c.expected) << c.month << c.delta;
}

TEST(YearMonthOf, TakesTheMonthOfATimestamp) {
    EXPECT_EQ(yearMonthOf("2025-03-01T12:00:00Z"), "2025-03");
    EXPECT_EQ(yearMonthOf("2025-03"), "2025-03");
    EXPECT_EQ(yearMonthOf("2025"), "");
}

}  // namespace
}  // namespace kelvra::domain
