#include "KVNCore/Records/CaptureDimensions.hpp"

#include <algorithm>
#include <cmath>

namespace kvn::CaptureDimensions {

std::optional<Size> pointSize(std::optional<std::int64_t> pixelWidth,
                              std::optional<std::int64_t> pixelHeight,
                              std::optional<double> scale) {
  if (!pixelWidth || !pixelHeight || *pixelWidth <= 0 || *pixelHeight <= 0) return std::nullopt;
  // NaN fails the comparison with 1 as well, so it falls back to 1 with the other bad values.
  double used = 1.0;
  if (scale && std::isfinite(*scale) && *scale >= 1.0) used = std::min(*scale, maximumScale);
  const double width = static_cast<double>(*pixelWidth) / used;
  const double height = static_cast<double>(*pixelHeight) / used;
  if (!std::isfinite(width) || !std::isfinite(height) || width > maximumSidePoints ||
      height > maximumSidePoints) {
    return std::nullopt;
  }
  return Size{width, height};
}

}  // namespace kvn::CaptureDimensions
