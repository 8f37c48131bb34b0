/*
 * Checks which texts isNonNegativeAmount accepts, by running one parameterised test over three
 * tables: decimal, hexadecimal and word spellings. The whole text must be a number that is finite
 * and not below zero. To cover another spelling, add an AmountCase to the fitting table.
 */
#include "handlers/amount.h"

#include <gtest/gtest.h>

#include <string_view>

namespace kelvra::handlers {
namespace {

// The view does not own its text; the tables use string literals, which live as long as the
// program.
struct AmountCase {
    std::string_view text;
    bool accepted;
};

class AmountRule : public ::testing::TestWithParam<AmountCase> {};

TEST_P(AmountRule, DecidesWhetherTextIsAnAmount) {
    // The text is quoted in the message so that an empty case or a stray blank shows up in a
    // failure.
    EXPECT_EQ(isNonNegativeAmount(GetParam().text), GetParam().accepted)
        << "amount text: \"" << GetParam().text << "\"";
}

// Too small and too large are treated differently: 1e-400 lies below what a double can hold and
// passes, while 1e400 exceeds its maximum of about 1.8e308 and is refused. A minus sign is
// accepted only on zero, so "-0.000" passes and "-0.01" does not.
INSTANTIATE_TEST_SUITE_P(
    Decimal, AmountRule,
    ::testing::Values(AmountCase{"0", true}, AmountCase{"12.50", true}, AmountCase{"012", true},
                      AmountCase{"+7", true}, AmountCase{"1.", true}, AmountCase{".5", true},
                      AmountCase{"-0", true}, AmountCase{"-0.000", true}, AmountCase{"1e3", true},
                      AmountCase{"1E+3", true}, AmountCase{"2.5e-3", true},
                      AmountCase{"1e-400", true}, AmountCase{"1.7976931348623157e308", true},
                      AmountCase{"-5", false}, AmountCase{"-0.01", false},
                      AmountCase{"1e400", false}, AmountCase{"-1e400", false},
                      AmountCase{".", false}, AmountCase{"+", false}, AmountCase{"1e", false},
                      AmountCase{"e3", false}, AmountCase{"1.2.3", false},
                      AmountCase{"1,50", false}, AmountCase{" 1", false}, AmountCase{"1 ", false},
                      AmountCase{"+-1", false}, AmountCase{"12abc", false},
                      AmountCase{"1_000", false}, AmountCase{"", false}));

INSTANTIATE_TEST_SUITE_P(Hexadecimal, AmountRule,
                         ::testing::Values(AmountCase{"0x1p4", true}, AmountCase{"0x1.8p3", true},
                                           AmountCase{"0X1P-2", true}, AmountCase{"+0x.8p1", true},
                                           AmountCase{"0xAbp0", true}, AmountCase{"-0x0p0", true},
                                           AmountCase{"0x1p", false}, AmountCase{"0x1", false},
                                           AmountCase{"0xp1", false}, AmountCase{"-0x1p0", false},
                                           AmountCase{"0x1p99999", false},
                                           AmountCase{"0x1e3", false},
                                           AmountCase{"0x1.gp1", false}));

// No payment can be not-a-number or infinite, whatever the spelling.
INSTANTIATE_TEST_SUITE_P(Words, AmountRule,
                         ::testing::Values(AmountCase{"nan", false}, AmountCase{"NaN", false},
                                           AmountCase{"-nan", false}, AmountCase{"nan(1)", false},
                                           AmountCase{"inf", false}, AmountCase{"+Inf", false},
                                           AmountCase{"INFINITY", false},
                                           AmountCase{"-infinity", false}));

}  // namespace
}  // namespace kelvra::handlers
