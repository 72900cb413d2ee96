#pragma once

#include <cstdint>
#include <optional>

#include "KVNCaptureKit/Images/Bitmap.hpp"
#include "KVNCaptureKit/Engine/CaptureBandSample.hpp"

namespace kvn::CaptureBandComparator {

// The sample size: small enough that anti-aliasing and sub-pixel scrolling blur away, large
// enough to tell a header bar from running text.
inline constexpr std::int64_t sampleWidth = 32;
inline constexpr std::int64_t sampleHeight = 8;
// The colour distance up to which two sample pixels count as similar.
inline constexpr double colorThreshold = 24;
// The share of similar pixels from which two bands count as the same. It is deliberately low:
// a header covering a tenth of the band already repeats on every tile.
inline constexpr double shareThreshold = 0.1;

// The whole image reduced to 32 × 8 pixels by averaging the pixels each sample pixel covers,
// drawn over black as an opaque device-RGB bitmap would be. None for an empty image.
std::optional<CaptureBandSample> sample(const Bitmap& image);

// Whether two samples look the same: equal sizes, and at least 10 % of the pixels differ by at
// most `threshold` in their mean channel difference (whole number, remainder dropped). False for
// a negative or non-finite threshold.
bool isVisuallySame(const CaptureBandSample& a, const CaptureBandSample& b, double threshold);

}  // namespace kvn::CaptureBandComparator
