#include "KVNCaptureKit/Comparison/ImageDiffGeometry.hpp"

#include <algorithm>
#include <cmath>

namespace kvn {

namespace {

// The height of an image of `size` drawn `width` wide, in double precision and rounded half
// away from zero; a height beyond any image is reported as such rather than overflowing.
std::int64_t scaledHeight(CaptureImageLoader::PixelSize size, std::int64_t width) {
  const double scaled = std::round(static_cast<double>(size.height) * static_cast<double>(width) /
                                   static_cast<double>(size.width));
  constexpr double largest = 1e15;
  return static_cast<std::int64_t>(std::clamp(scaled, 0.0, largest));
}

}  // namespace

std::optional<ImageDiffGeometry> ImageDiffGeometry::make(CaptureImageLoader::PixelSize older,
                                                         CaptureImageLoader::PixelSize newer,
                                                         std::int64_t maxWidth) {
  if (older.width <= 0 || newer.width <= 0) return std::nullopt;
  const std::int64_t width = std::min({older.width, newer.width, maxWidth});
  if (width <= 0) return std::nullopt;
  ImageDiffGeometry geometry{.width = width,
                             .olderScaledHeight = scaledHeight(older, width),
                             .newerScaledHeight = scaledHeight(newer, width)};
  geometry.height = std::min(geometry.olderScaledHeight, geometry.newerScaledHeight);
  if (geometry.height <= 0) return std::nullopt;
  return geometry;
}

}  // namespace kvn
