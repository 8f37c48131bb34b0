/*
 * Turns 16 random bytes into UUID text; an error from the random source is returned wrapped with
 * "uuid" and nothing is formatted.
 */
#include "util/uuid.h"

#include <algorithm>
#include <string_view>

#include "util/crypto.h"

namespace kelvra {

// Sixteen bytes of 0xff give ffffffff-ffff-4fff-bfff-ffffffffffff: only six bits are fixed.
std::string formatUuidV4(std::array<unsigned char, 16> random) {
    random[6] = static_cast<unsigned char>((random[6] & 0x0f) | 0x40);  // version 4
    random[8] = static_cast<unsigned char>((random[8] & 0x3f) | 0x80);  // variant 10xx
    std::string hex = crypto::toHex(
        std::string_view(reinterpret_cast<const char*>(random.data()), random.size()));
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" +
           hex.substr(16, 4) + "-" + hex.substr(20);
}

Result<std::string> newUuidV4() {
    std::array<unsigned char, 16> random{};
    auto bytes = crypto::randomBytes(random.size());
    if (!bytes)
        return std::unexpected(wrap("uuid", bytes.error()));
    std::ranges::copy(*bytes, random.begin());
    return formatUuidV4(random);
}

}  // namespace kelvra
