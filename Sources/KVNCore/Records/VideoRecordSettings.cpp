/*
 * Holds the default recording settings, brings settings within their bounds, and computes the
 * motion of a scroll video from them. The motion is a hold at the top, a run of equal-length
 * cycles (a glide, then a rest), and a hold at the end. The length estimates and the offset for a
 * given time share the same cycle length and step count, so a change to either shifts both
 * together.
 */
#include "KVNCore/Records/VideoRecordSettings.hpp"

#include <algorithm>
#include <cmath>

namespace kvn {

// These values repeat the field defaults in the class and the two non-finite constants below, so
// change them together.
const VideoRecordSettings VideoRecordSettings::fallback{
    .width = 1280,
    .viewportHeight = 800,
    .initialHoldSeconds = 2.0,
    .scrollStepPoints = 800,
    .dwellSeconds = 0.5,
    .endHoldSeconds = 2.0,
    .fps = 30,
};

namespace {

// The same bounds as a capture width: a small phone up to a 4K display.
constexpr VideoRecordSettings::Range<std::int64_t> widthRange{200, 3840};
// What a hold or dwell that is not a finite number becomes: the fallback's values.
constexpr double nonFiniteHoldSeconds = 2.0;
constexpr double nonFiniteDwellSeconds = 0.5;

// The finite test comes first because a not-a-number value fails both comparisons in clamp and
// would pass through unchanged. An infinite hold becomes 2.0 here, not the upper bound of 10.0.
double clampSeconds(double value, VideoRecordSettings::Range<double> range, double nonFinite) {
  if (!std::isfinite(value)) return nonFinite;
  return range.clamp(value);
}

}  // namespace

VideoRecordSettings VideoRecordSettings::clamped() const {
  VideoRecordSettings copy = *this;
  copy.width = widthRange.clamp(width);
  copy.viewportHeight = viewportHeightRange.clamp(viewportHeight);
  copy.initialHoldSeconds = clampSeconds(initialHoldSeconds, holdRange, nonFiniteHoldSeconds);
  copy.scrollStepPoints = scrollStepRange.clamp(scrollStepPoints);
  copy.dwellSeconds = clampSeconds(dwellSeconds, dwellRange, nonFiniteDwellSeconds);
  copy.endHoldSeconds = clampSeconds(endHoldSeconds, holdRange, nonFiniteHoldSeconds);
  copy.fps = fpsRange.clamp(fps);
  return copy;
}

double VideoRecordSettings::cycleSeconds() const {
  // std::max would keep a not-a-number dwell; the comparison drops it.
  const double dwell = dwellSeconds > 0 ? dwellSeconds : 0.0;
  return dwell + flickGlideSeconds;
}

namespace {

// Steps of `scrollStepPoints` needed to cover `distance`, the last one possibly shorter.
std::int64_t stepsToCover(std::int64_t distance, std::int64_t scrollStepPoints) {
  // The guard also keeps a zero step length out of the division below.
  if (distance <= 0 || scrollStepPoints <= 0) return 0;
  return static_cast<std::int64_t>(
      std::ceil(static_cast<double>(distance) / static_cast<double>(scrollStepPoints)));
}

}  // namespace

// With the defaults, a page 3000 points high leaves 2200 to scroll, and 2200 / 800 = 2.75 gives 3
// steps.
std::int64_t VideoRecordSettings::stepCount(std::int64_t contentHeight) const {
  return stepsToCover(contentHeight - viewportHeight, scrollStepPoints);
}

double VideoRecordSettings::estimatedDuration(std::int64_t contentHeight) const {
  return cycleSeconds() * static_cast<double>(stepCount(contentHeight)) + initialHoldSeconds +
         endHoldSeconds;
}

// For that same page, 3 cycles of 0.9 seconds plus two holds of 2.0 make 6.7 seconds, or 201
// frames at 30 a second.
std::int64_t VideoRecordSettings::estimatedFrameCount(std::int64_t contentHeight) const {
  return static_cast<std::int64_t>(
      std::round(static_cast<double>(fps) * estimatedDuration(contentHeight)));
}

// Takes the scroll distance itself, so the viewport height is not subtracted again.
double VideoRecordSettings::scrollingDuration(std::int64_t maxScroll) const {
  return cycleSeconds() * static_cast<double>(stepsToCover(maxScroll, scrollStepPoints));
}

std::int64_t VideoRecordSettings::scrollY(double time, std::int64_t maxScroll) const {
  if (maxScroll <= 0) return 0;
  if (time <= initialHoldSeconds) return 0;
  const std::int64_t steps = stepsToCover(maxScroll, scrollStepPoints);
  // There is distance to cover here, so zero steps means a step length of zero or less; the offset
  // then jumps straight to the end.
  if (steps == 0) return maxScroll;
  const double cycle = cycleSeconds();
  const double sinceHold = time - initialHoldSeconds;
  if (sinceHold >= static_cast<double>(steps) * cycle) return maxScroll;
  // The division is sound because a cycle lasts at least the 0.4 seconds of the glide.
  const auto step = static_cast<std::int64_t>(sinceHold / cycle);
  const std::int64_t from = std::min(step * scrollStepPoints, maxScroll);
  // The cap shortens only the last step: with 2000 points to scroll, it runs from 1600 to 2000 in
  // the same glide time.
  const std::int64_t to = std::min((step + 1) * scrollStepPoints, maxScroll);
  const double intoStep = sinceHold - cycle * static_cast<double>(step);
  if (intoStep >= flickGlideSeconds) return to;
  // Ease-out cubic: fast at the start of the glide, settling softly onto the step's end.
  const double remaining = intoStep / -flickGlideSeconds + 1.0;
  // With the defaults and 2000 points to scroll, time 3.1 is 0.2 seconds into the second step, so
  // remaining is 0.5, eased is 0.875 and the offset is 800 + 700 = 1500.
  const double eased = 1.0 - remaining * remaining * remaining;
  return static_cast<std::int64_t>(
      std::round(static_cast<double>(from) + static_cast<double>(to - from) * eased));
}

JSON VideoRecordSettings::toJSON() const {
  JSON object = JSON::object();
  object["width"] = width;
  object["viewportHeight"] = viewportHeight;
  object["initialHoldSeconds"] = initialHoldSeconds;
  object["scrollStepPoints"] = scrollStepPoints;
  object["dwellSeconds"] = dwellSeconds;
  object["endHoldSeconds"] = endHoldSeconds;
  object["fps"] = fps;
  return object;
}

VideoRecordSettings VideoRecordSettings::fromJSON(const JSON& value,
                                                  const std::string& codingPath) {
  // Numbers are kept as stored: an fps of 500 stays 500 until clamped() makes it 60.
  const KVNJSON::JSONObjectReader reader(value, codingPath);
  return VideoRecordSettings{
      .width = reader.requiredInt("width"),
      .viewportHeight = reader.requiredInt("viewportHeight"),
      .initialHoldSeconds = reader.requiredDouble("initialHoldSeconds"),
      .scrollStepPoints = reader.requiredInt("scrollStepPoints"),
      .dwellSeconds = reader.requiredDouble("dwellSeconds"),
      .endHoldSeconds = reader.requiredDouble("endHoldSeconds"),
      .fps = reader.requiredInt("fps"),
  };
}

}  // namespace kvn
