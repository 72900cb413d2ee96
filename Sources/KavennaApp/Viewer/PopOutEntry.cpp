/*
 * Turns a preview source into a decoded image with the geometry needed to draw it and place its
 * regions. load() first tries a decode bounded by the stored sizes, then a plain downsampled one,
 * and wraps whichever pixels it gets in a StripImage. Both helpers return the same Decoded record,
 * so the drawn size and the region factor come from the load that succeeded.
 */
#include "KavennaApp/Viewer/PopOutEntry.hpp"

#include <algorithm>
#include <cmath>

#include <glib.h>

#include "KVNCaptureKit/Images/CaptureImageLoader.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KVNPlatform/Base/GLibPtr.hpp"

namespace kvn {

namespace {

// A fresh id per load lets the viewer tell reloaded images of the same source from the ones it
// already shows.
std::string newEntryID() {
  const GCharPtr uuid(g_uuid_string_random());
  return uuid.get();
}

struct Decoded {
  Bitmap pixels;
  CaptureDimensions::Size nativeSize;
  std::optional<double> regionScale;
};

// The load at the capture's size in points, when the source knows it.
std::optional<Decoded> loadAtPointSize(const PreviewSource& source, int deviceScale,
                                       std::stop_token stopToken) {
  // Written as !(x > 0) so that NaN is turned down along with zero and negative sizes.
  if (!source.pointSize || !(source.pointSize->width > 0) || !(source.pointSize->height > 0)) {
    return std::nullopt;
  }
  const CaptureDimensions::Size points = *source.pointSize;
  // For a page 1280 points wide stored at 2560 pixels, the limit ends up as 1280 on a 1× display
  // and 2560 on a 2× one. Without a stored pixel width the width in points is the limit.
  std::int64_t widthLimit = source.maxPixelWidth.value_or(static_cast<std::int64_t>(points.width));
  // A display shows no more than its own pixels: a 2× capture on a 1× display is decoded at its
  // point width, half the memory of all its pixels.
  widthLimit = std::min<std::int64_t>(
      widthLimit, static_cast<std::int64_t>(std::ceil(points.width * std::max(1, deviceScale))));
  const std::int64_t longEdge =
      source.maxPixelLongEdge
          ? std::clamp(*source.maxPixelLongEdge, PopOutEntry::minimumLongEdge,
                       PopOutEntry::maximumLongEdge)
          : PopOutEntry::minimumLongEdge;
  std::optional<Bitmap> pixels =
      CaptureImageLoader::loadWidthConstrained(source.imageURL, widthLimit, longEdge, stopToken);
  if (!pixels) return std::nullopt;
  return Decoded{.pixels = std::move(*pixels), .nativeSize = points, .regionScale = 1.0};
}

std::optional<Decoded> loadDownsampled(const PreviewSource& source, std::stop_token stopToken) {
  std::optional<Bitmap> pixels = CaptureImageLoader::loadDownsampled(
      source.imageURL, PopOutEntry::fallbackPixelSize, stopToken);
  if (!pixels) return std::nullopt;
  const CaptureDimensions::Size size{static_cast<double>(pixels->width()),
                                     static_cast<double>(pixels->height())};
  std::optional<double> regionScale;
  if (source.pointSize && source.pointSize->width > 0) {
    // A page 1280 points wide whose image decodes to 640 pixels is drawn 640 points wide, so its
    // regions shrink by 640 / 1280 = 0.5.
    regionScale = size.width / source.pointSize->width;
  }
  return Decoded{.pixels = std::move(*pixels), .nativeSize = size, .regionScale = regionScale};
}

}  // namespace

std::optional<std::string> PopOutEntry::adjustmentLabelOf(std::int64_t count) {
  return PreviewSource::adjustmentLabelOf(count);
}

std::optional<PopOutEntry> PopOutEntry::load(const PreviewSource& source, int deviceScale,
                                             std::shared_ptr<ReleaseQueue> releases,
                                             std::stop_token stopToken) {
  std::optional<Decoded> decoded = loadAtPointSize(source, deviceScale, stopToken);
  if (!decoded) decoded = loadDownsampled(source, stopToken);
  if (!decoded) return std::nullopt;
  std::shared_ptr<StripImage> image = StripImage::make(std::move(decoded->pixels), std::move(releases));
  if (!image) return std::nullopt;
  // The count is never negative nor below the number of regions: 2 stored with 3 regions gives 3,
  // and -1 with none gives 0.
  return PopOutEntry{
      .id = newEntryID(),
      .label = source.label,
      .image = std::move(image),
      .nativeSize = decoded->nativeSize,
      .adjustmentCount = std::max<std::int64_t>(
          {source.adjustmentCount, 0, static_cast<std::int64_t>(source.adjustmentRegions.size())}),
      .adjustmentRegions = source.adjustmentRegions,
      .regionScale = decoded->regionScale,
  };
}

}  // namespace kvn
