#pragma once

#include <optional>

#include "KVNCore/Records/CaptureAdjustmentRegion.hpp"
#include "KVNCore/Records/CaptureDimensions.hpp"

namespace kvn {

// Where the outline of a hidden page element falls on a drawn capture image.
namespace PopOutAdjustmentGeometry {

// The part of `region` inside an image of `imageSize`, both in the image's points with the
// origin at its top-left; none for an empty image, a region with a coordinate that is not
// finite, or a region with nothing inside the image.
std::optional<CaptureAdjustmentRegion> clippedRect(const CaptureAdjustmentRegion& region,
                                                   const CaptureDimensions::Size& imageSize);

// `region` in page points scaled by `factor` into the points of an image drawn at another size
// than the page's.
CaptureAdjustmentRegion scaled(const CaptureAdjustmentRegion& region, double factor);

}  // namespace PopOutAdjustmentGeometry

}  // namespace kvn
