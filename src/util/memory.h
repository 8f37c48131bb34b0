#pragma once
// Keeps the process from holding on to memory that large requests used and freed (glibc malloc).
// Both are safe to call from any thread.
namespace kelvra::memory {

// Allocations of 1 MiB or more get pages of their own, given back to the system when freed.
// (By default glibc raises that limit to the largest block freed so far, up to 32 MiB, after
// which every large answer body stays in the heap for good.) Call once at start.
void mapLargeAllocations();

// Gives the pages that malloc holds free in every arena back to the system; worth its cost
// (about a millisecond) after a request that made many small allocations.
void releaseFreeMemory();

}  // namespace kelvra::memory
