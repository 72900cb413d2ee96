#include "KVNCore/Capture/CaptureParallelismPolicy.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace kvn::CaptureParallelismPolicy {

namespace {

constexpr std::uint64_t kLargestBytes = std::numeric_limits<std::uint64_t>::max();

// 2^64, the first value a 64-bit byte count cannot hold.
constexpr double kTwoToThe64 = 18446744073709551616.0;

// The sum of the first `count` estimates, saturating at the largest 64-bit value so that an
// oversized estimate never wraps round to a small sum that would seem to fit.
std::uint64_t saturatingSum(const std::vector<std::uint64_t>& estimates, std::size_t count) {
  std::uint64_t sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (estimates[i] > kLargestBytes - sum) return kLargestBytes;
    sum += estimates[i];
  }
  return sum;
}

bool fits(std::uint64_t sum, double budget) {
  return sum != kLargestBytes && static_cast<double>(sum) <= budget;
}

}  // namespace

std::uint64_t estimatedContextBytes(std::int64_t widthPoints, std::int64_t heightPoints,
                                    double scale) {
  if (widthPoints <= 0 || heightPoints <= 0 || !std::isfinite(scale) || scale <= 0.0) return 0;
  const double bytes = static_cast<double>(heightPoints) * static_cast<double>(widthPoints) *
                       scale * scale * bytesPerPixel * peakWorkingSetMultiplier;
  if (!std::isfinite(bytes) || bytes == 0.0 || bytes >= kTwoToThe64) return kLargestBytes;
  return static_cast<std::uint64_t>(std::ceil(bytes));
}

int parallelism(std::span<const std::uint64_t> estimatedBytes, std::uint64_t physicalMemory) {
  if (estimatedBytes.size() < 2 || physicalMemory == 0) return 1;
  std::vector<std::uint64_t> sorted(estimatedBytes.begin(), estimatedBytes.end());
  std::sort(sorted.begin(), sorted.end());
  const double budget = static_cast<double>(physicalMemory) * physicalMemoryFraction;
  if (sorted.size() <= 3 && fits(saturatingSum(sorted, sorted.size()), budget)) {
    return static_cast<int>(sorted.size());
  }
  return fits(saturatingSum(sorted, 2), budget) ? 2 : 1;
}

}  // namespace kvn::CaptureParallelismPolicy
