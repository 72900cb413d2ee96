#pragma once

#include <cstdint>
#include <optional>

namespace kvn {

// The size in points of a stored image from its recorded pixel size and scale, guarded against
// damaged records.
namespace CaptureDimensions {

// A size in points.
struct Size {
  double width = 0.0;
  double height = 0.0;

  bool operator==(const Size&) const = default;
};

// The scale used is kept in 1...16: a recorded scale beyond the largest output scale the
// library accepts is treated as that largest scale.
inline constexpr double maximumScale = 16.0;

// A side longer than this many points is refused: no real page is that long, and a damaged
// record must not hand the viewers a size they cannot lay out.
inline constexpr double maximumSidePoints = 250'000.0;

// The size in points, or none when a side is absent, not positive, or beyond
// maximumSidePoints. A scale that is absent, below 1, infinite or not a number counts as 1.
std::optional<Size> pointSize(std::optional<std::int64_t> pixelWidth,
                              std::optional<std::int64_t> pixelHeight,
                              std::optional<double> scale);

}  // namespace CaptureDimensions

}  // namespace kvn
