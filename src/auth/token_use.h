#pragma once
// Coalesces the last-used writes of bearer tokens: a token's last-used time is stored to the
// second, so a second write within the same second would store the same text again. Remembers
// the second of each token's latest write; thread-safe. Memory is bounded: past a fixed number of
// tokens the record starts over, which at worst repeats a write.
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace kelvra::auth {

class TokenUseSeconds {
  public:
    // True when no write for `tokenId` was asked for in `second` yet; records that one now is.
    bool firstUseIn(std::int64_t tokenId, std::int64_t second);

  private:
    std::mutex mutex_;
    std::unordered_map<std::int64_t, std::int64_t> lastSecond_;
};

}  // namespace kelvra::auth
