#pragma once
// The rules an account's name and password meet wherever one is set: first setup, an
// administrator creating a user, a password change. Lengths are in bytes.
#include <cstddef>

namespace kelvra::handlers {

inline constexpr std::size_t kMaxUsernameBytes = 64;
inline constexpr std::size_t kMinPasswordBytes = 8;

}  // namespace kelvra::handlers
