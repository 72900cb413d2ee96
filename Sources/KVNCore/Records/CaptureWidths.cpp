/*
 * Builds the built-in size table and searches a table by points, both in the order of
 * ResponsiveWidth::allCases.
 */
#include "KVNCore/Records/CaptureWidths.hpp"

namespace kvn {

std::array<CaptureWidths::Size, 3> CaptureWidths::builtInSizes() {
  std::array<Size, 3> result{};
  for (const ResponsiveWidth width : ResponsiveWidth::allCases) {
    // The slot is the case's numeric value, so those values must stay within 0 to 2.
    result[index(width)] = {.points = width.defaultPoints(),
                            .viewportHeight = width.defaultViewportHeight()};
  }
  return result;
}

std::optional<ResponsiveWidth> CaptureWidths::widthWithPoints(std::int64_t points) const {
  for (const ResponsiveWidth width : ResponsiveWidth::allCases) {
    if ((*this)[width].points == points) return width;
  }
  return std::nullopt;
}

}  // namespace kvn
