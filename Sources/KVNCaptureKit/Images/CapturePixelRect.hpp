#pragma once

#include <cstdint>

namespace kvn {

// A rectangle of whole pixels in an image, origin at the top left.
struct CapturePixelRect {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;

  bool operator==(const CapturePixelRect&) const = default;
};

}  // namespace kvn
