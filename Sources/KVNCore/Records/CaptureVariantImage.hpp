#pragma once

#include <cstdint>
#include <vector>

#include "KVNCore/Records/CaptureFormat.hpp"
#include "KVNCore/Records/ResponsiveWidth.hpp"

namespace kvn {

// The encoded image of one extra width (tablet or smartphone) inside a capture attempt.
// Built with every field given.
struct CaptureVariantImage {
  ResponsiveWidth width;
  std::vector<std::uint8_t> imageData;
  CaptureFormat format;
  std::int64_t pixelWidth;
  std::int64_t pixelHeight;
  // Pixels per point of the image.
  double scale;

  bool operator==(const CaptureVariantImage&) const = default;
};

}  // namespace kvn
