#pragma once
// Cryptographic primitives over OpenSSL. Byte strings travel as std::string. All functions are
// pure and thread-safe; only randomBytes can fail (when the system's random source does).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace kelvra::crypto {

// Lower-case hexadecimal form of the bytes.
std::string toHex(std::string_view bytes);

// The 32-byte SHA-256 digest.
std::string sha256(std::string_view data);
// SHA-256 digest as 64 lower-case hexadecimal digits.
std::string sha256hex(std::string_view data);
// The 32-byte HMAC-SHA256 of data under key (any key length, including empty).
std::string hmacSha256(std::string_view key, std::string_view data);

// n bytes from the cryptographically secure random source.
Result<std::string> randomBytes(std::size_t n);

// Standard base64 alphabet with "=" padding.
std::string base64Encode(std::string_view bytes);
// URL-safe alphabet ("-", "_"), no padding.
std::string base64UrlEncode(std::string_view bytes);
// Strict inverse of base64UrlEncode: refuses padding, white space, any byte outside the alphabet,
// impossible lengths and non-zero unused trailing bits, so every byte string has one text form.
std::optional<std::string> base64UrlDecode(std::string_view text);

// Equality without an early exit over equal-length inputs; different lengths are unequal.
bool constantTimeEqual(std::string_view a, std::string_view b);

}  // namespace kelvra::crypto
