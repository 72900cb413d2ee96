/*
 * Finds elements that hold their place on screen by comparing two sets of viewport measurements.
 * The second set is indexed by id, and each element of the first is kept when both measurements
 * are usable and their rectangles agree.
 */
#include "KVNCaptureKit/Engine/CaptureViewportFollowerDetector.hpp"

#include <cmath>
#include <unordered_map>

namespace kvn::CaptureViewportFollowerDetector {

namespace {

bool isUsable(const CaptureViewportElementSample& sample) {
  const CaptureRect& r = sample.rect;
  if (!std::isfinite(r.width) || !std::isfinite(r.height)) return false;
  if (!std::isfinite(sample.viewportWidth) || !std::isfinite(sample.viewportHeight)) return false;
  if (!(sample.viewportWidth > 0) || !(sample.viewportHeight > 0)) return false;
  if (!(r.width >= minimumSidePt) || !(r.height >= minimumSidePt)) return false;
  // In a viewport of 1000 by 800 the limit is 320,000 square points: a bar of 1000 by 300 passes,
  // one of 1000 by 400 does not.
  return r.width * r.height <=
         maximumViewportShare * sample.viewportWidth * sample.viewportHeight;
}

// A difference that is NaN compares false, so positions that are not finite, which isUsable does
// not check, never agree.
bool agrees(double a, double b) { return std::fabs(a - b) <= tolerancePt; }

}  // namespace

std::vector<std::string> followerIDs(const std::vector<CaptureViewportElementSample>& first,
                                     const std::vector<CaptureViewportElementSample>& second) {
  // A repeated id in `second` keeps its first measurement.
  std::unordered_map<std::string, const CaptureViewportElementSample*> byID;
  for (const auto& sample : second) byID.emplace(sample.id, &sample);
  std::vector<std::string> followers;
  for (const auto& a : first) {
    const auto found = byID.find(a.id);
    if (found == byID.end()) continue;
    const auto& b = *found->second;
    if (!isUsable(a) || !isUsable(b)) continue;
    if (agrees(a.rect.x, b.rect.x) && agrees(a.rect.y, b.rect.y) &&
        agrees(a.rect.width, b.rect.width) && agrees(a.rect.height, b.rect.height)) {
      followers.push_back(a.id);
    }
  }
  return followers;
}

}  // namespace kvn::CaptureViewportFollowerDetector
