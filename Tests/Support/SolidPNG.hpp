#pragma once

#include <cstdint>
#include <string>

#include "KVNCaptureKit/Images/Bitmap.hpp"
#include "KVNCaptureKit/Images/CaptureImageEncoder.hpp"

namespace kvn::test {

// The bytes of an opaque square PNG of one colour, for pages that show pictures whose pixels
// the tests then look for in a capture.
inline std::string solidPNG(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::int64_t size) {
  Bitmap bitmap = *Bitmap::make(size, size, INT64_MAX);
  for (std::int64_t y = 0; y < size; ++y) {
    for (std::int64_t x = 0; x < size; ++x) {
      std::uint8_t* p = bitmap.row(y) + x * 4;
      p[0] = r;
      p[1] = g;
      p[2] = b;
      p[3] = 255;
    }
  }
  const auto png = CaptureImageEncoder::encodePNG(bitmap);
  return std::string(png->begin(), png->end());
}

}  // namespace kvn::test
