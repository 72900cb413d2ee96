/*
 * Pure arithmetic on rectangles, with no state. The overlay scales a region first and clips it
 * second, because clipping compares against the size of the drawn image.
 */
#include "KavennaApp/Viewer/PopOutAdjustmentGeometry.hpp"

#include <algorithm>
#include <cmath>

namespace kvn::PopOutAdjustmentGeometry {

std::optional<CaptureAdjustmentRegion> clippedRect(const CaptureAdjustmentRegion& region,
                                                   const CaptureDimensions::Size& imageSize) {
  // Negated comparisons also turn away a NaN size, which `<= 0` would let through.
  if (!(imageSize.width > 0) || !(imageSize.height > 0)) return std::nullopt;
  if (!std::isfinite(region.x) || !std::isfinite(region.y) || !std::isfinite(region.width) ||
      !std::isfinite(region.height)) {
    return std::nullopt;
  }
  // Each edge is clamped separately: x -10 and width 30 in an image 100 wide give left 0 and right
  // 20, so the width shrinks to 20.
  const double left = std::min(imageSize.width, std::max(region.x, 0.0));
  const double top = std::min(imageSize.height, std::max(region.y, 0.0));
  const double right = std::min(imageSize.width, std::max(region.x + region.width, 0.0));
  const double bottom = std::min(imageSize.height, std::max(region.y + region.height, 0.0));
  // A region past the edge collapses: x 120 in that image gives left and right 100.
  if (!(left < right) || !(top < bottom)) return std::nullopt;
  return CaptureAdjustmentRegion{.x = left, .y = top, .width = right - left, .height = bottom - top};
}

CaptureAdjustmentRegion scaled(const CaptureAdjustmentRegion& region, double factor) {
  return CaptureAdjustmentRegion{.x = region.x * factor,
                                 .y = region.y * factor,
                                 .width = region.width * factor,
                                 .height = region.height * factor};
}

}  // namespace kvn::PopOutAdjustmentGeometry
