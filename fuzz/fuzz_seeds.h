#pragma once
// What each fuzz target gives the standalone driver besides its libFuzzer entry point: a few
// well-formed inputs to mutate and the tokens that matter to its parser. A libFuzzer build
// ignores them.
#include <source_location>
#include <string>
#include <vector>

namespace kelvra::fuzz {

struct Seeds {
    std::vector<std::string> inputs;
    std::vector<std::string> tokens;
};

Seeds seeds();

// Names the broken check on stderr and aborts, so every fuzzing engine records the input.
void require(bool condition, std::source_location where = std::source_location::current());

}  // namespace kelvra::fuzz
