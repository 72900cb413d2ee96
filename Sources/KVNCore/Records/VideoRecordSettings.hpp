#pragma once

#include <cstdint>
#include <string>

#include "KVNCore/Records/KVNJSON.hpp"

namespace kvn {

// The shape of a scroll video: the recorded page's width and visible height, how long the top
// and the end of the page stay still, how far one scroll step moves, how long the page rests
// after each step, and the frame rate. The default record lives in the user defaults under
// "KVNVideoRecordSettings" as the UTF-8 bytes of the JSON object written by `toJSON()`.
//
// A plain value; build it with designated initialisers in field order. Nothing here checks the
// bounds except `clamped()`; readers clamp what they decode before using it.
struct VideoRecordSettings {
  // Both ends included.
  template <typename T>
  struct Range {
    T lowerBound;
    T upperBound;

    constexpr T clamp(T value) const {
      if (value < lowerBound) return lowerBound;
      if (value > upperBound) return upperBound;
      return value;
    }
    constexpr bool contains(T value) const { return lowerBound <= value && value <= upperBound; }
  };

  // Points, also the video's width in pixels.
  std::int64_t width = 1280;
  // Points of the visible page area, also the video's height in pixels.
  std::int64_t viewportHeight = 800;
  // Seconds the top of the page stays still before the first scroll step.
  double initialHoldSeconds = 2.0;
  // Points one scroll step moves.
  std::int64_t scrollStepPoints = 800;
  // Seconds the page rests after each step's glide.
  double dwellSeconds = 0.5;
  // Seconds the end of the page stays on screen after the last step.
  double endHoldSeconds = 2.0;
  // Frames per second.
  std::int64_t fps = 30;

  // The default when no readable stored record exists, and what the settings reset to.
  static const VideoRecordSettings fallback;

  // Ten frames a second is the least that still reads as scrolling; sixty matches common
  // displays, and more only makes files larger.
  static constexpr Range<std::int64_t> fpsRange{10, 60};
  // A viewport lower than 400 points hides most of a page's layout; 2,000 points is taller
  // than any display a recording is watched on.
  static constexpr Range<std::int64_t> viewportHeightRange{400, 2000};
  // A step under 40 points is too small to see as a step; over 2,000 it skips more than a
  // tall viewport's worth of page.
  static constexpr Range<std::int64_t> scrollStepRange{40, 2000};
  // Ten seconds of stillness at the top or the end is already long for a video.
  static constexpr Range<double> holdRange{0.0, 10.0};
  // Five seconds of rest per step keeps a long page's video within a watchable length.
  static constexpr Range<double> dwellRange{0.0, 5.0};
  // Seconds of the eased glide at the start of every scroll step.
  static constexpr double flickGlideSeconds = 0.4;

  bool operator==(const VideoRecordSettings&) const = default;

  // A copy with every field inside its bounds; a hold or dwell that is infinite or not a number
  // becomes 2.0 or 0.5. A clamped record always encodes, since all its numbers are finite.
  VideoRecordSettings clamped() const;

  // The scroll motion. Callers pass clamped records; the results of an unclamped record are
  // defined but not meaningful. Heights and offsets are in points, times in seconds.

  // Seconds of one scroll step: the glide followed by the dwell (a negative or not-a-number
  // dwell counts as none).
  double cycleSeconds() const;
  // The number of scroll steps that bring a page of this content height from its top to its
  // end; a last, shorter step counts as a full one. 0 for a page no taller than the viewport.
  std::int64_t stepCount(std::int64_t contentHeight) const;
  // The video's length: every step's cycle plus the holds at the top and at the end.
  double estimatedDuration(std::int64_t contentHeight) const;
  // fps × estimatedDuration, to the nearest whole frame (halves away from zero).
  std::int64_t estimatedFrameCount(std::int64_t contentHeight) const;
  // Seconds spent in scroll steps to reach the largest offset; 0 when there is nothing to scroll.
  double scrollingDuration(std::int64_t maxScroll) const;
  // The vertical offset in whole points `time` seconds into the video: 0 during the top hold,
  // an eased-out glide at the start of each step, a rest during its dwell, and `maxScroll`
  // after the last step. Never beyond `maxScroll`.
  std::int64_t scrollY(double time, std::int64_t maxScroll) const;

  // The stored object with the seven field names as keys.
  JSON toJSON() const;

  // Reads the stored object. All seven keys are required; integer fields accept only whole
  // numbers, the double fields any number. Other keys are ignored. Throws DecodingError.
  static VideoRecordSettings fromJSON(const JSON& value, const std::string& codingPath = "");
};

}  // namespace kvn
