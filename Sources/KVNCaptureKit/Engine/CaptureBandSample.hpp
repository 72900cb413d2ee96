#pragma once

#include <cstdint>
#include <vector>

namespace kvn {

// A heavily reduced picture of a viewport band: red, green and blue per pixel, rows top to
// bottom, width × height × 3 bytes.
struct CaptureBandSample {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::vector<std::uint8_t> rgb;

  bool operator==(const CaptureBandSample&) const = default;
};

}  // namespace kvn
