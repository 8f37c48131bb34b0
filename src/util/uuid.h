#pragma once
// Random version 4 UUIDs in canonical text form: 36 characters, lower-case hexadecimal digits in
// groups of 8-4-4-4-12 joined by "-". Thread-safe.
#include <array>
#include <string>

#include "util/error.h"

namespace kelvra {

// A fresh UUID from the secure random source; fails only when that source does.
Result<std::string> newUuidV4();

// The UUID made from 16 random bytes: their version and variant bits are overwritten.
std::string formatUuidV4(std::array<unsigned char, 16> random);

}  // namespace kelvra
