/*
 * Turns a duration and a frame interval into a frame count, which one function returns as it is
 * and the other refuses by exception once it passes the limit.
 */
#include "KVNCaptureKit/Video/ScrollVideoFrameCount.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "KVNCaptureKit/Video/ScrollVideoRecordError.hpp"

namespace kvn {

std::int64_t ScrollVideoFrameCount::frameCount(double durationSeconds,
                                               double frameIntervalSeconds) {
  if (!std::isfinite(durationSeconds) || durationSeconds < 0 ||
      !std::isfinite(frameIntervalSeconds) || frameIntervalSeconds <= 0)
    return maxFrames + 1;
  // Rounding absorbs division error: 0.3 / 0.1 is just under 3 in doubles, and truncation would
  // lose a frame.
  const double frames = std::round(durationSeconds / frameIntervalSeconds);
  // Finite inputs can still overflow here, as 1e300 / 1e-300 does.
  if (!std::isfinite(frames)) return maxFrames + 1;
  // 2^63 is the first double above the integer range.
  if (frames >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  return std::max<std::int64_t>(1, static_cast<std::int64_t>(frames));
}

std::int64_t ScrollVideoFrameCount::checkedFrameCount(double durationSeconds,
                                                      double frameIntervalSeconds) {
  const std::int64_t frames = frameCount(durationSeconds, frameIntervalSeconds);
  if (frames > maxFrames) throw ScrollVideoRecordError::tooLong(frames);
  return frames;
}

}  // namespace kvn
