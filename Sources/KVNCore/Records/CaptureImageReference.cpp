/*
 * Holds one image's path, pixel size and scale exactly as passed in, without checking them.
 * Damaged values are caught only when the point size is asked for, which is computed anew on each
 * call.
 */
#include "KVNCore/Records/CaptureImageReference.hpp"

namespace kvn {

CaptureImageReference::CaptureImageReference(ResponsiveWidth responsiveWidth, std::string path,
                                             std::optional<std::int64_t> pixelWidth,
                                             std::optional<std::int64_t> pixelHeight,
                                             std::optional<double> scale)
    : responsiveWidth_(responsiveWidth),
      path_(std::move(path)),
      pixelWidth_(pixelWidth),
      pixelHeight_(pixelHeight),
      scale_(scale) {}

std::optional<CaptureDimensions::Size> CaptureImageReference::pointSize() const {
  return CaptureDimensions::pointSize(pixelWidth_, pixelHeight_, scale_);
}

}  // namespace kvn
