#pragma once

#include <cstddef>

namespace kvn {

// How the C library's allocator grows and shrinks its heaps in this process.
//
// The library load, the thumbnail decoders and the other workers allocate and free a great deal
// at once. With the allocator's defaults each of their heaps grows and shrinks in small steps,
// and every step changes the process's memory map under its lock. The main thread takes the same
// lock, to read, whenever it touches a fresh page (as drawing a frame does), so it waited behind
// the workers' map changes: at start-up with 10,000 items a frame took 200–300 ms of which the
// thread worked 40–60. Growing by a large pad and giving memory back only above a high mark
// makes those changes rare.
namespace AllocatorTuning {

// The extra memory a heap takes whenever it has to grow.
inline constexpr std::size_t growthPadBytes = std::size_t{64} << 20;
// The free memory at a heap's top above which it is given back to the system.
inline constexpr std::size_t trimThresholdBytes = std::size_t{256} << 20;

// Sets both for the whole process. Call at the start of main, before any thread starts. Best
// effort: an allocator that refuses keeps its defaults.
void apply();

}  // namespace AllocatorTuning

}  // namespace kvn
