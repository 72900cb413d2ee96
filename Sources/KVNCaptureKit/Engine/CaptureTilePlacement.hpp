#pragma once

#include <cstdint>

namespace kvn {

// Where one tile lands on the canvas and which part of its snapshot it keeps; pixels unless
// noted.
struct CaptureTilePlacement {
  enum class Position { only = 0, first = 1, middle = 2, last = 3 };

  Position position = Position::only;
  // The tile's content position, points.
  std::int64_t contentYPt = 0;
  // Pixels cut from the top and from the bottom of the tile.
  std::int64_t cropTopPx = 0;
  std::int64_t cropBottomPx = 0;
  // The canvas position of the kept part's lower edge, counted up from the canvas's bottom edge.
  // Negative when a last tile runs past the page's end (the canvas clips it).
  std::int64_t destinationYPx = 0;
  // The height of the kept part on the canvas.
  std::int64_t drawHeightPx = 0;
  // The page positions (from the top) where the kept part starts and ends (exclusive).
  std::int64_t contentStartPx = 0;
  std::int64_t contentEndPx = 0;

  bool operator==(const CaptureTilePlacement&) const = default;
};

}  // namespace kvn
