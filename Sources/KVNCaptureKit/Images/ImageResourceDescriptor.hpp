#pragma once

#include <cstdint>

namespace kvn {

// What a header-only image check found out about an accepted image file: the pixel size of its
// first image (frame) and how many images it holds. No pixel data was decoded to learn it.
struct ImageResourceDescriptor {
  std::int64_t pixelWidth = 0;
  std::int64_t pixelHeight = 0;
  std::int64_t imageCount = 0;

  bool operator==(const ImageResourceDescriptor&) const = default;
};

}  // namespace kvn
