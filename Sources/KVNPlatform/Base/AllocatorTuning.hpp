#pragma once

#include <cstddef>

namespace kvn {

// How the C library's allocator grows and shrinks its heaps in this process.
//
// The library load reads its records on several threads, and each thread's heap grows as the
// records pile up. With the allocator's defaults such a heap grows by exactly what one
// allocation lacks, one page or a few at a time, and every step changes the process's memory map
// under its lock: a load of 10,000 items made about 80,000 such changes in a second or two. The
// main thread takes the same lock, to read, whenever it touches a fresh page, as drawing a frame
// does, so a start-up frame waited behind them: 100–300 ms of which the thread worked 40. A heap
// that grows by a few megabytes at a time changes the map a few hundred times instead.
//
// Setting the pad turns off the allocator's own adjustment of when it maps a large block apart
// and when it gives memory back; both are set to where that adjustment ends, so a frame's
// drawing buffers keep coming from the heap instead of being mapped and faulted in anew for
// every frame.
namespace AllocatorTuning {

// The extra memory a heap takes whenever it has to grow; well below the 64 MiB a thread's heap
// can reach.
inline constexpr std::size_t growthPadBytes = std::size_t{4} << 20;
// Blocks at least this large are mapped apart from the heaps.
inline constexpr std::size_t separateMappingBytes = std::size_t{32} << 20;
// The free memory at a heap's top above which it is given back to the system.
inline constexpr std::size_t trimThresholdBytes = std::size_t{64} << 20;

// Sets all three for the whole process. Call at the start of main, before any thread starts.
// Best effort: an allocator that refuses keeps its defaults.
void apply();

// The main heap grows at its end, the growth pad with it, and nothing writes the new memory until
// it is handed out: the first write to each page then faults it in, which on some machines takes
// a few microseconds a page, and when the page is a frame's drawing buffer it is the frame that
// waits. These fault in the main heap's new memory ahead, a slice at a time, without changing
// what it holds (an untouched page reads as zeros either way).
//
// Whether the main heap has grown past what was faulted in ahead (or has not been looked at yet:
// the heap as it is on the first call counts as written). Cheap: no system call.
bool heapGrowthPending();
// Faults in up to `mostBytes` of that memory; whether some is still pending. Does nothing where
// the system cannot fault in ahead, and then never reports anything pending again.
bool prefaultHeapGrowth(std::size_t mostBytes);

}  // namespace AllocatorTuning

}  // namespace kvn
