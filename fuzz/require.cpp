/*
 * Ends the process with abort() on a false condition, after printing the given source position to
 * stderr.
 */
#include <cstdio>
#include <cstdlib>

#include "fuzz_seeds.h"

namespace kelvra::fuzz {

void require(bool condition, std::source_location where) {
    if (condition)
        return;
    std::fprintf(stderr, "contract broken at %s:%u\n", where.file_name(),
                 static_cast<unsigned>(where.line()));
    std::abort();
}

}  // namespace kelvra::fuzz
