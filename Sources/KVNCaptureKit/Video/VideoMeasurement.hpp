#pragma once

#include <cstdint>

namespace kvn {

// The measured facts of one video file (VideoResourcePolicy::Inspection). A plain value; build it
// with designated initialisers.
struct VideoMeasurement {
  // Displayed size in pixels, after the track's display matrix (a quarter turn exchanges them).
  std::int64_t width = 0;
  std::int64_t height = 0;
  // The file's duration in seconds.
  double durationSeconds = 0.0;
  // The video track's frame rate.
  double fps = 0.0;
  // Size of the measured file in bytes.
  std::int64_t byteSize = 0;
  // Frames the video track's index holds.
  std::int64_t frameCount = 0;

  bool operator==(const VideoMeasurement&) const = default;
};

}  // namespace kvn
