#pragma once

#include <cstdint>
#include <optional>

#include "KVNCaptureKit/Images/CaptureImageLoader.hpp"

namespace kvn {

// The common frame in which two page images are compared: both are scaled to one width and
// keep their aspect ratio, their tops are aligned, and only the rows both reach are compared.
struct ImageDiffGeometry {
  // The common width: the narrower image's width, at most the caller's maximum.
  std::int64_t width = 0;
  // The common height: the shorter of the two scaled heights.
  std::int64_t height = 0;
  // Each image's height at the common width, rounded to the nearest row, halves away from zero.
  std::int64_t olderScaledHeight = 0;
  std::int64_t newerScaledHeight = 0;

  // The frame of an older and a newer image of these pixel sizes, or none when a width is not
  // positive or the common width or height comes out below 1. A 1,920 × 15,000 and a
  // 1,920 × 16,000 image at most 600 wide meet at 600 × 4,688 (4,687.5 rounded up).
  static std::optional<ImageDiffGeometry> make(CaptureImageLoader::PixelSize older,
                                               CaptureImageLoader::PixelSize newer,
                                               std::int64_t maxWidth);

  bool operator==(const ImageDiffGeometry&) const = default;
};

}  // namespace kvn
