#pragma once
// bcrypt password hashes through libxcrypt. Hashing and verifying cost the full key-stretching
// work of the hash's cost factor, which is the point; both are safe to call from many threads.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace kelvra::bcrypt {

inline constexpr int kDefaultCost = 12;
inline constexpr int kMinCost = 4;
inline constexpr int kMaxCost = 31;
// bcrypt reads no more than this many bytes of a password.
inline constexpr std::size_t kMaxPasswordBytes = 72;

// A "$2b$" hash with a fresh random salt. Fails for a cost outside [kMinCost, kMaxCost], a
// password longer than kMaxPasswordBytes or holding a NUL byte (which would be hashed silently
// shortened), or a failure of the random source.
Result<std::string> hash(std::string_view password, int cost = kDefaultCost);

// Whether the password matches a "$2a$", "$2b$" or "$2y$" hash. Any other or malformed hash, and a
// password that hash() would refuse, give false; the bcrypt work is still done where the hash
// allows it, so a refusal costs the same time as a wrong password.
bool verify(std::string_view password, std::string_view hash);

// The cost factor written in a bcrypt hash.
Result<int> cost(std::string_view hash);

// Hash of a fixed text at kDefaultCost. Sign-in compares against it when the user is unknown so
// that refusals cost one bcrypt comparison. startDummyHash() begins making it on a background
// thread and returns at once; a failure is passed to `onFailure` on that thread (only the first
// call's callback counts). dummyHash() and initDummyHash() wait until it is made (starting it if
// nobody did), and initDummyHash() tells whether that worked. dummyHash() is empty after a
// failure, which verify() refuses.
void startDummyHash(const std::function<void(const Error&)>& onFailure);
Status initDummyHash();
const std::string& dummyHash();

}  // namespace kelvra::bcrypt
