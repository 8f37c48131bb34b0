/*
 * Checks bcrypt hashing and verification against known hashes, then against hashes made here with
 * a fresh salt. It also covers what is refused: foreign formats, costs out of range, passwords
 * over 72 bytes and passwords holding a NUL. Most hashes made here use kMinCost, since bcrypt's
 * work doubles with each cost step.
 */
#include "util/bcrypt.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvra::bcrypt {
namespace {

// Published bcrypt vectors at cost 5; "$2b$" and "$2y$" hash ASCII passwords as "$2a$" does.
constexpr const char* kHashUxU = "CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW";

TEST(Bcrypt, VerifiesPublishedHashesOfEachAcceptedVariant) {
    // The salt and digest stay the same and only the prefix changes, so all three variants must
    // compute the same result for this password.
    for (std::string variant : {"$2a$05$", "$2b$05$", "$2y$05$"}) {
        std::string hashed = variant + kHashUxU;
        EXPECT_TRUE(verify("U*U", hashed)) << variant;
        EXPECT_FALSE(verify("U*U*", hashed)) << variant;
    }
    EXPECT_TRUE(verify("U*U*U", "$2a$05$XXXXXXXXXXXXXXXXXXXXXOAcXxm9kjPGEMsLznoKqmqw7tc8WCx4a"));
}

TEST(Bcrypt, RefusesHashesOfOtherFormats) {
    const std::string refused[] = {
        std::string("$2x$05$") + kHashUxU,                             // the legacy buggy variant
        std::string("$2a$05$") + kHashUxU + "x",                       // overlong
        std::string("$2a$05$") + std::string(kHashUxU).substr(0, 22),  // a bare salt
        "ga3B1/aPyo5qQ",                                               // traditional DES crypt
        "",
    };
    // The password is the right one for kHashUxU, so the first three entries can fail only on
    // their format.
    for (const auto& hashed : refused) {
        EXPECT_FALSE(verify("U*U", hashed)) << hashed;
    }
}

TEST(Bcrypt, HashThenVerify) {
    auto first = hash("correct horse", kMinCost);
    auto second = hash("correct horse", kMinCost);
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(first->starts_with("$2b$04$")) << *first;
    // The 60 characters are 7 of prefix, 22 of salt and 31 of digest.
    EXPECT_EQ(first->size(), 60u);
    EXPECT_NE(*first, *second);  // fresh salt each time
    EXPECT_TRUE(verify("correct horse", *first));
    EXPECT_TRUE(verify("correct horse", *second));
    EXPECT_FALSE(verify("correct horsf", *first));
    EXPECT_FALSE(verify("", *first));
}

TEST(Bcrypt, DefaultCostIsTwelve) {
    auto hashed = hash("password1");
    ASSERT_TRUE(hashed) << hashed.error().message;
    EXPECT_TRUE(hashed->starts_with("$2b$12$")) << *hashed;
    EXPECT_EQ(cost(*hashed).value(), 12);
}

TEST(Bcrypt, PasswordLimitOf72Bytes) {
    const std::string limit(72, 'p');
    auto hashed = hash(limit, kMinCost);
    ASSERT_TRUE(hashed);
    EXPECT_TRUE(verify(limit, *hashed));

    auto tooLong = hash(limit + "p", kMinCost);
    ASSERT_FALSE(tooLong);
    EXPECT_EQ(tooLong.error().message, "bcrypt: password length exceeds 72 bytes");
    // bcrypt itself would ignore the 73rd byte; the longer text is still not the password.
    EXPECT_FALSE(verify(limit + "p", *hashed));
}

TEST(Bcrypt, NulBytesAreNotSilentlyCut) {
    // The length 11 is passed because a string built from the literal alone would end at the NUL
    // and hold just "secret", which hash() accepts and which would match below.
    EXPECT_FALSE(hash(std::string("secret\0more", 11), kMinCost));
    auto hashed = hash("secret", kMinCost);
    ASSERT_TRUE(hashed);
    EXPECT_FALSE(verify(std::string("secret\0more", 11), *hashed));
}

TEST(Bcrypt, CostOutOfRangeIsRefused) {
    // kMinCost is 4, as the "$2b$04$" prefix above shows, so this asks for cost 3.
    EXPECT_FALSE(hash("password", kMinCost - 1));
    EXPECT_FALSE(hash("password", kMaxCost + 1));
}

TEST(Bcrypt, CostOfHash) {
    EXPECT_EQ(cost(std::string("$2a$05$") + kHashUxU).value(), 5);
    // The digest was made at cost 5, yet 31 is the answer: cost() reads the prefix and does not
    // check the digest.
    EXPECT_EQ(cost(std::string("$2y$31$") + kHashUxU).value(), 31);
    for (std::string bad : {"$2a$5x$", "$2a$03$", "$2a$32$", "$2x$05$", "$2a$0a$"}) {
        EXPECT_FALSE(cost(bad + kHashUxU)) << bad;
    }
    // A valid prefix is not enough; without the salt and digest after it there is no cost to
    // report.
    EXPECT_FALSE(cost("$2a$05$"));
}

TEST(Bcrypt, DummyHashIsMadeOnceAtDefaultCost) {
    // Must succeed before dummyHash() is used.
    ASSERT_TRUE(initDummyHash());
    EXPECT_EQ(cost(dummyHash()).value(), kDefaultCost);
    // Equal addresses show that both calls return the same stored object rather than a new hash.
    EXPECT_EQ(&dummyHash(), &dummyHash());
    EXPECT_FALSE(verify("x", dummyHash()));
}

}  // namespace
}  // namespace kelvra::bcrypt
