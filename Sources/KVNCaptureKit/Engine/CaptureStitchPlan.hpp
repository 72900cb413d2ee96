#pragma once

#include <cstdint>
#include <optional>

#include "KVNCaptureKit/Engine/CaptureOverlapDecision.hpp"
#include "KVNCaptureKit/Engine/CaptureTilePlacement.hpp"
#include "KVNCaptureKit/Engine/CaptureTileScrollResolution.hpp"

namespace kvn {

// The tile plan of one stitch (CaptureTilePlanner::makeCapturePlan): how far to scroll between
// tiles, how many tiles at most, and whether tiles overlap. Integers are points.
struct CaptureStitchPlan {
  // The page height to capture (T).
  std::int64_t totalHeightPt = 0;
  // The height of one tile, the viewport height (V).
  std::int64_t tileHeightPt = 0;
  // The output scale, pixels per point.
  double scale = 1;
  CaptureOverlapDecision overlapDecision;
  // The scroll distance between consecutive tiles.
  std::int64_t step = 0;
  // The most tiles the loop may take.
  std::int64_t maxTiles = 0;
  // Whether tiles overlap and are cropped.
  bool usesOverlap = false;

  // How the scroll position `actualY` that the page reached is read, given the page's largest
  // scroll position at that moment when known. None for a negative position.
  std::optional<CaptureTileScrollResolution> resolveScroll(
      std::int64_t actualY, std::optional<std::int64_t> currentMaximumScrollY) const;

  // Where the tile whose top shows the page at `actualY` points lands, given the previous tile's
  // placement. None for a negative position or when the tile would add nothing below the
  // previous one.
  std::optional<CaptureTilePlacement> placement(
      std::int64_t actualY, bool isFirst, bool isLast,
      const std::optional<CaptureTilePlacement>& previous) const;

  bool operator==(const CaptureStitchPlan&) const = default;
};

}  // namespace kvn
