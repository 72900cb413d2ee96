#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "KVNCore/Records/CaptureAdjustmentRegion.hpp"
#include "KVNCore/Records/CaptureDimensions.hpp"
#include "KavennaApp/Library/PreviewSource.hpp"
#include "KavennaApp/Widgets/StripImage.hpp"

namespace kvn {

// One image of the pop-out viewer, decoded and ready to draw.
struct PopOutEntry {
  // Long-edge limits of a load: the stored height, clamped to these, so a capture is never
  // decoded shorter than 15,000 pixels and never taller than 50,000.
  static constexpr std::int64_t minimumLongEdge = 15'000;
  static constexpr std::int64_t maximumLongEdge = 50'000;
  // The long edge of the load that does without the stored sizes.
  static constexpr std::int64_t fallbackPixelSize = 2'560;

  // New for every load.
  std::string id;
  std::string label;
  std::shared_ptr<StripImage> image;
  // The size the image is drawn at, in points.
  CaptureDimensions::Size nativeSize;
  std::int64_t adjustmentCount = 0;
  std::vector<CaptureAdjustmentRegion> adjustmentRegions;
  // The factor from the page's points to the drawn image's: 1 when the image is drawn at the
  // capture's size in points; the drawn width over the page's width in points when the image
  // was loaded without the stored sizes; none when that width is unknown, and then the regions
  // cannot be placed and are not offered.
  std::optional<double> regionScale;

  // Whether the regions can be outlined on this image.
  bool canOutlineRegions() const { return regionScale.has_value() && !adjustmentRegions.empty(); }

  // "調整あり・3件"; none below 1.
  std::optional<std::string> adjustmentLabel() const { return adjustmentLabelOf(adjustmentCount); }
  static std::optional<std::string> adjustmentLabelOf(std::int64_t count);

  // Decodes `source`: at most the stored width (and at most what `deviceScale` device pixels to
  // the point can show) with the long-edge limit of the stored height, drawn at the capture's
  // size in points; when the stored sizes are missing or that load fails, at a long edge of
  // 2,560 pixels, drawn at its own size. None when neither load gives an image. Touches no
  // toolkit object, so it runs on a worker. The image's pixels are let go of on `releases`.
  static std::optional<PopOutEntry> load(const PreviewSource& source, int deviceScale,
                                         std::shared_ptr<ReleaseQueue> releases,
                                         std::stop_token stopToken = {});
};

}  // namespace kvn
