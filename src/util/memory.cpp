/*
 * Tunes glibc malloc through mallopt and malloc_trim; both results are ignored, so failure changes
 * nothing.
 */
#include "util/memory.h"

#include <malloc.h>

namespace kelvra::memory {

namespace {
constexpr int kLargeAllocationBytes = 1 << 20;
}  // namespace

void mapLargeAllocations() {
    (void)mallopt(M_MMAP_THRESHOLD, kLargeAllocationBytes);
}

void releaseFreeMemory() {
    (void)malloc_trim(0);
}

}  // namespace kelvra::memory
