#pragma once

#include <cstdint>

namespace kvn {

// How a scroll position that the page reached is read for one tile.
struct CaptureTileScrollResolution {
  // The scroll position the page reached, points.
  std::int64_t scrollY = 0;
  // The page position that the tile's top shows, points.
  std::int64_t contentY = 0;
  // Whether the tile shows the bottom of the page to capture.
  bool isLast = false;

  bool operator==(const CaptureTileScrollResolution&) const = default;
};

}  // namespace kvn
