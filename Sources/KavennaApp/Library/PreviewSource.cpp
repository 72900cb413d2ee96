#include "KavennaApp/Library/PreviewSource.hpp"

#include <cmath>

#include <fmt/format.h>

namespace kvn {

std::optional<PreviewSource> PreviewSource::responsiveSources(
    const CaptureGeneration& generation, const CaptureImageReference& reference,
    const ImageURLResolver& imageURL) {
  std::optional<std::filesystem::path> url = imageURL(reference.path());
  if (!url) return std::nullopt;
  const ResponsiveWidth width = reference.responsiveWidth();
  const std::optional<CaptureAdjustments>& adjustments = generation.adjustments();
  return PreviewSource{
      .width = width,
      .label = displayLabel(reference),
      .imageURL = std::move(*url),
      .adjustmentCount = adjustments ? adjustments->count(width) : 0,
      .adjustmentRegions =
          adjustments ? adjustments->regions(width) : std::vector<CaptureAdjustmentRegion>{},
      .pointSize = reference.pointSize(),
      .maxPixelWidth = reference.pixelWidth(),
      .maxPixelLongEdge = reference.pixelHeight(),
  };
}

std::string PreviewSource::displayLabel(const CaptureImageReference& reference) {
  const ResponsiveWidth width = reference.responsiveWidth();
  std::int64_t points = width.defaultPoints();
  if (const std::optional<CaptureDimensions::Size> size = reference.pointSize()) {
    // A sliver narrower than half a point would round to 0; the built-in width says more.
    const long long rounded = std::llround(size->width);
    if (rounded >= 1) points = rounded;
  }
  return fmt::format("{}（{}px）", width.label(), points);
}

}  // namespace kvn
