/*
 * Checks UUID version 4 formatting on fixed bytes, where the forced bits can be seen, then on
 * generated values.
 */
#include "util/uuid.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace kelvra {
namespace {

TEST(Uuid, FormatSetsVersionAndVariantBits) {
    std::array<unsigned char, 16> zeros{}, ones{};
    ones.fill(0xff);
    std::array<unsigned char, 16> counting{};
    for (unsigned i = 0; i < counting.size(); ++i)
        counting[i] = static_cast<unsigned char>(i);

    EXPECT_EQ(formatUuidV4(zeros), "00000000-0000-4000-8000-000000000000");
    EXPECT_EQ(formatUuidV4(ones), "ffffffff-ffff-4fff-bfff-ffffffffffff");
    // Only bytes 6 and 8 change: 06 becomes 46 for the version, and 08 becomes 88 because its top
    // two bits are set to 10.
    EXPECT_EQ(formatUuidV4(counting), "00010203-0405-4607-8809-0a0b0c0d0e0f");
}

TEST(Uuid, FreshUuidsAreCanonicalAndDistinct) {
    const std::regex canonical(
        "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    for (int i = 0; i < 32; ++i) {
        auto id = newUuidV4();
        ASSERT_TRUE(id);
        EXPECT_TRUE(std::regex_match(*id, canonical)) << *id;
        seen.insert(*id);
    }
    // A set drops duplicates, so 32 entries mean 32 different values.
    EXPECT_EQ(seen.size(), 32u);
}

}  // namespace
}  // namespace kelvra
