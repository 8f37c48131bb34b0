#pragma once
// Deterministic input mutation for the standalone fuzz driver: the same seed inputs, tokens and
// random seed always give the same sequence of inputs. Not thread-safe.
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fuzz_seeds.h"

namespace kelvra::fuzz {

class Mutator {
  public:
    // `seeds.inputs` must not be empty; `maxSize` bounds every produced input.
    Mutator(Seeds seeds, std::uint64_t randomSeed, std::size_t maxSize);

    // The next input: a seed or the previous input, changed by one to four mutations.
    const std::string& next();

  private:
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(rng_() % n); }
    const std::string& pick(const std::vector<std::string>& from) {
        return from[below(from.size())];
    }
    std::size_t position() { return below(current_.size() + 1); }

    void mutateOnce();
    void flipBit();
    void setByte();
    void insertBytes();
    void eraseRange();
    void insertToken();
    void replaceWithToken();
    void spliceSeed();
    void duplicateRange();

    Seeds seeds_;
    std::mt19937_64 rng_;
    std::size_t maxSize_;
    std::string current_;
};

}  // namespace kelvra::fuzz
