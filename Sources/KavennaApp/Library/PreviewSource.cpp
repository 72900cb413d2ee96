#include "KavennaApp/Library/PreviewSource.hpp"

#include <algorithm>
#include <cmath>


#include "KVNLocalization/Lookup/KVNLocalization.hpp"

namespace kvn {

std::optional<PreviewSource> PreviewSource::responsiveSources(
    const CaptureGeneration& generation, const CaptureImageReference& reference,
    const ImageURLResolver& imageURL) {
  std::optional<std::filesystem::path> url = imageURL(reference.path());
  if (!url) return std::nullopt;
  const ResponsiveWidth width = reference.responsiveWidth();
  const std::optional<CaptureAdjustments>& adjustments = generation.adjustments();
  std::vector<CaptureAdjustmentRegion> regions =
      adjustments ? adjustments->regions(width) : std::vector<CaptureAdjustmentRegion>{};
  const std::int64_t count = std::max<std::int64_t>(
      {adjustments ? adjustments->count(width) : 0, 0, static_cast<std::int64_t>(regions.size())});
  return PreviewSource{
      .width = width,
      .label = displayLabel(reference),
      .imageURL = std::move(*url),
      .adjustmentCount = count,
      .adjustmentRegions = std::move(regions),
      .pointSize = reference.pointSize(),
      .maxPixelWidth = reference.pixelWidth(),
      .maxPixelLongEdge = reference.pixelHeight(),
  };
}

std::vector<PreviewSource> PreviewSource::responsiveSources(const CaptureGeneration& generation,
                                                            const ImageURLResolver& imageURL) {
  std::vector<PreviewSource> sources;
  for (const CaptureImageReference& reference : generation.imageReferencesSmallToLarge()) {
    if (auto source = responsiveSources(generation, reference, imageURL)) {
      sources.push_back(std::move(*source));
    }
  }
  return sources;
}

std::optional<std::string> PreviewSource::adjustmentLabel() const {
  return adjustmentLabelOf(adjustmentCount);
}

std::optional<std::string> PreviewSource::adjustmentLabelOf(std::int64_t count) {
  if (count < 1) return std::nullopt;
  return KVNLocalization::text("調整あり・%lld件", {count});
}

std::string PreviewSource::displayLabel(const CaptureImageReference& reference) {
  const ResponsiveWidth width = reference.responsiveWidth();
  std::int64_t points = width.defaultPoints();
  if (const std::optional<CaptureDimensions::Size> size = reference.pointSize()) {
    // A sliver narrower than half a point would round to 0; the built-in width says more.
    const long long rounded = std::llround(size->width);
    if (rounded >= 1) points = rounded;
  }
  return width.labelWithPoints(points);
}

}  // namespace kvn
