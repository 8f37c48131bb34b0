/*
 * Decides under one mutex whether a token's use is its first in a given second.
 */
#include "auth/token_use.h"

namespace kelvra::auth {

namespace {

constexpr std::size_t kMaxRemembered = 4096;

}  // namespace

bool TokenUseSeconds::firstUseIn(std::int64_t tokenId, std::int64_t second) {
    const std::lock_guard lock(mutex_);
    // A known id adds no entry, so a full map is kept for it.
    if (lastSecond_.size() >= kMaxRemembered && !lastSecond_.contains(tokenId))
        lastSecond_.clear();
    auto [entry, added] = lastSecond_.try_emplace(tokenId, second);
    if (added)
        return true;
    if (entry->second == second)
        return false;
    entry->second = second;
    return true;
}

}  // namespace kelvra::auth
