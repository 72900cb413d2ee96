/*
 * Filters a batch's attempts in one pass without removing duplicates: a width that failed twice in
 * `attempts` is returned twice, and an empty batch gives an empty list.
 */
#include "KVNCore/Capture/CaptureParallelRetryPolicy.hpp"

namespace kvn::CaptureParallelRetryPolicy {

std::vector<ResponsiveWidth> widthsToRetry(int parallelism,
                                           std::span<const WidthAttempt> attempts) {
  std::vector<ResponsiveWidth> widths;
  if (parallelism <= 1) return widths;
  for (const WidthAttempt& attempt : attempts) {
    if (!(attempt.status == CaptureStatus::succeeded)) widths.push_back(attempt.width);
  }
  return widths;
}

}  // namespace kvn::CaptureParallelRetryPolicy
