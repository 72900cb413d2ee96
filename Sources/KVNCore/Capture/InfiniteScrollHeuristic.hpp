#pragma once

#include <cstddef>
#include <span>

namespace kvn {

// Recognises a page that keeps growing while it is scrolled to the bottom, from the page's
// largest scroll offsets sampled during the scroll (points, oldest first). The browse-and-capture
// window then warns that the page may scroll endlessly. Stateless; callable from any thread.
namespace InfiniteScrollHeuristic {

// Fewer samples than this do not show a trend: a normal page settles within a few.
inline constexpr std::size_t minimumSamples = 8;
// Points the offset must grow by at each of the last steps; smaller steps are late layout
// (images arriving), not new content.
inline constexpr double growthStepThreshold = 50.0;
// Consecutive growing steps at the end of the samples.
inline constexpr std::size_t requiredConsecutiveGrowth = 6;
// Points the offset must have grown in all: a few screens of content.
inline constexpr double minimumTotalGrowth = 4000.0;

// True when there are at least 8 samples, the last exceeds the first by at least 4,000 points,
// and each of the last 6 steps grew by at least 50 points.
bool isLikelyInfiniteScroll(std::span<const double> maxOffsets);

}  // namespace InfiniteScrollHeuristic

}  // namespace kvn
