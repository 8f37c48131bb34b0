#include "auth/token_use.h"

#include <gtest/gtest.h>

#include <vector>

namespace kelvra::auth {
namespace {

TEST(TokenUseSeconds, OneWritePerTokenAndSecond) {
    struct Use {
        std::int64_t token;
        std::int64_t second;
        bool write;
    };
    const std::vector<Use> uses = {
        {1, 100, true},   // first use
        {1, 100, false},  // same token, same second
        {2, 100, true},   // another token is its own
        {1, 101, true},   // a new second
        {1, 101, false},  // same second again
        {2, 100, false},  // the other token's second, written already
        {1, 100, true},   // a clock set back still writes
    };
    TokenUseSeconds seconds;
    for (const Use& use : uses) {
        EXPECT_EQ(seconds.firstUseIn(use.token, use.second), use.write)
            << "token " << use.token << " at " << use.second;
    }
}

TEST(TokenUseSeconds, ForgettingManyTokensOnlyRepeatsWrites) {
    TokenUseSeconds seconds;
    for (std::int64_t token = 0; token < 10000; ++token)
        ASSERT_TRUE(seconds.firstUseIn(token, 7));
    // The latest token is still remembered after the record started over.
    EXPECT_FALSE(seconds.firstUseIn(9999, 7));
}

}  // namespace
}  // namespace kelvra::auth
