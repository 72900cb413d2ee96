#pragma once

#include <cstdint>
#include <span>

namespace kvn {

// How many widths of a page the browse-and-capture window may capture at once. Each capture
// holds a full-page bitmap while it stitches, so the captures run together must fit a share of
// the machine's physical memory. Stateless; callable from any thread.
namespace CaptureParallelismPolicy {

// The share of physical memory that parallel captures may use together; the rest stays for
// the web engine, the application and everything else the user runs.
inline constexpr double physicalMemoryFraction = 0.15;
// One RGBA pixel of a capture bitmap.
inline constexpr double bytesPerPixel = 4.0;
// The peak working set of a capture relative to its bitmap: the canvas, the tile being drawn,
// the encoder's buffers and the scaled copy overlap in time.
inline constexpr double peakWorkingSetMultiplier = 2.5;

// The memory one capture is expected to need: height × width × scale² × 4 × 2.5 bytes, rounded
// up. 0 for a width or height of 0 or below or a scale that is not a positive finite number;
// the largest 64-bit value when the product does not fit.
std::uint64_t estimatedContextBytes(std::int64_t widthPoints, std::int64_t heightPoints,
                                    double scale);

// How many captures may run together: all of them (at most three) when their estimates fit
// 15 % of the physical memory, else 2 when the two smallest fit, else 1. Also 1 for fewer than
// two estimates or an unknown (0) physical memory. Sums that exceed 64 bits count as not
// fitting.
int parallelism(std::span<const std::uint64_t> estimatedBytes, std::uint64_t physicalMemory);

}  // namespace CaptureParallelismPolicy

}  // namespace kvn
