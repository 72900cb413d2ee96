#include "KVNCore/Records/VideoRecordSettings.hpp"

#include <cmath>

namespace kvn {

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
