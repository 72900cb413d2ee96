#pragma once

#include <cstdint>

namespace kvn {

// How many frames a scroll video of a given duration has, and the limit on that number.
struct ScrollVideoFrameCount {
  ScrollVideoFrameCount() = delete;

  // The most frames one video may have: 360 s at 10 fps, 120 s at 30 fps, 60 s at 60 fps.
  static constexpr std::int64_t maxFrames = 3600;

  // The frames of `durationSeconds` at one frame per `frameIntervalSeconds`, to the nearest
  // whole number with halves away from zero, at least 1. A duration or an interval that gives
  // no count (not finite, a negative duration, an interval not above 0) counts as
  // `maxFrames` + 1; a count beyond the integer range saturates.
  static std::int64_t frameCount(double durationSeconds, double frameIntervalSeconds);

  // `frameCount`, or ScrollVideoRecordError::tooLong carrying the real count when it is above
  // `maxFrames`, so the message names the frames the page would really need.
  static std::int64_t checkedFrameCount(double durationSeconds, double frameIntervalSeconds);
};

}  // namespace kvn
