#include "KVNCore/Capture/InfiniteScrollHeuristic.hpp"

namespace kvn::InfiniteScrollHeuristic {

bool isLikelyInfiniteScroll(std::span<const double> maxOffsets) {
  if (maxOffsets.size() < minimumSamples) return false;
  // Written as "not at least" so that a NaN sample counts as no growth.
  if (!(maxOffsets.back() - maxOffsets.front() >= minimumTotalGrowth)) return false;
  const std::size_t firstStep = maxOffsets.size() - requiredConsecutiveGrowth;
  for (std::size_t i = firstStep; i < maxOffsets.size(); ++i) {
    if (!(maxOffsets[i] - maxOffsets[i - 1] >= growthStepThreshold)) return false;
  }
  return true;
}

}  // namespace kvn::InfiniteScrollHeuristic
