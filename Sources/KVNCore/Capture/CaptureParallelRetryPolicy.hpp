#pragma once

#include <span>
#include <vector>

#include "KVNCore/Records/CaptureStatus.hpp"
#include "KVNCore/Records/ResponsiveWidth.hpp"

namespace kvn {

// Which widths the browse-and-capture window captures again, one at a time, after a parallel
// batch: a capture that failed beside others may have failed for want of memory. Stateless;
// callable from any thread.
namespace CaptureParallelRetryPolicy {

// The outcome of one width's capture in a batch.
struct WidthAttempt {
  ResponsiveWidth width;
  CaptureStatus status;
};

// No widths when the batch ran with a parallelism of 1 or less (a retry would repeat the same
// conditions); otherwise the widths whose status is anything but succeeded (failed, pending or
// a value this version does not know), in the order given.
std::vector<ResponsiveWidth> widthsToRetry(int parallelism, std::span<const WidthAttempt> attempts);

}  // namespace CaptureParallelRetryPolicy

}  // namespace kvn
