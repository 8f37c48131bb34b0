// The shared bound on header memory: allowances are free, the rest comes from one budget that
// claims give back when they shrink or end.
#include "http/header_budget.h"

#include <gtest/gtest.h>

namespace kelvra::http {
namespace {

TEST(HeaderBudget, ConnectionsShareWhatExceedsTheirAllowance) {
    HeaderBudget budget(100, 1000);
    HeaderBudget::Claim a(budget);
    HeaderBudget::Claim b(budget);
    EXPECT_TRUE(a.update(100));   // the allowance alone
    EXPECT_TRUE(a.update(700));   // draws 600
    EXPECT_FALSE(b.update(600));  // would draw 500 of the 400 left
    EXPECT_TRUE(b.update(500));   // draws all 400
    EXPECT_FALSE(b.update(501));
    EXPECT_TRUE(a.update(50));  // gives its 600 back
    EXPECT_TRUE(b.update(1000));
    {
        HeaderBudget::Claim ended(budget);
        EXPECT_TRUE(ended.update(200));  // the last 100
        EXPECT_FALSE(a.update(101));
    }
    EXPECT_TRUE(a.update(200));  // returned when the claim ended
    EXPECT_FALSE(a.update(201));
}

}  // namespace
}  // namespace kelvra::http
