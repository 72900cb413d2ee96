#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

#include "KVNCaptureKit/Images/Bitmap.hpp"
#include "KVNCaptureKit/Images/CaptureImageEncoder.hpp"

namespace kvn::test {

// An opaque colour of a test picture.
struct BandColour {
  std::uint8_t r = 255;
  std::uint8_t g = 255;
  std::uint8_t b = 255;
  bool operator==(const BandColour&) const = default;
};

// Colours that a pixel probe tells apart at a glance.
namespace bandColours {
inline constexpr BandColour white{255, 255, 255};
inline constexpr BandColour grey{128, 128, 128};
inline constexpr BandColour red{220, 20, 20};
inline constexpr BandColour blue{20, 20, 220};
}  // namespace bandColours

// Rows of one colour, from the top of the picture.
struct Band {
  std::int64_t rows = 0;
  BandColour colour;
};

// An opaque picture of `width` × `height` made of horizontal bands, top first; the rows below
// the last band are white. Tall pictures stand in for full-page captures whose top and bottom
// a test looks for.
inline Bitmap bandedBitmap(std::int64_t width, std::int64_t height, const std::vector<Band>& bands) {
  Bitmap bitmap = *Bitmap::make(width, height, INT64_MAX);
  std::int64_t y = 0;
  for (const Band& band : bands) {
    for (std::int64_t row = 0; row < band.rows && y < height; ++row, ++y) {
      std::uint8_t* pixel = bitmap.row(y);
      for (std::int64_t x = 0; x < width; ++x, pixel += 4) {
        pixel[0] = band.colour.r;
        pixel[1] = band.colour.g;
        pixel[2] = band.colour.b;
      }
    }
  }
  return bitmap;
}

// The picture as the bytes of a PNG file.
inline std::vector<std::uint8_t> bandedPNG(std::int64_t width, std::int64_t height,
                                           const std::vector<Band>& bands) {
  return *CaptureImageEncoder::encodePNG(bandedBitmap(width, height, bands));
}

inline void writeBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(file, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace kvn::test
