/*
 * Plans in points how a page is cut into tiles, then works out in pixels where each tile lies and
 * what it keeps. makeCapturePlan fixes the step and the tile limit that the other calculations
 * start from. resolveScroll reads the scroll position a page reached, and placement turns a
 * position into crops and a canvas place, using the previous tile's end to avoid repeated rows.
 * cropRect finally scales those crops to the snapshot's real height.
 */
#include "KVNCaptureKit/Engine/CaptureTilePlanner.hpp"

#include <algorithm>
#include <cmath>

#include "KVNCaptureKit/Engine/CaptureJavaScriptValuePolicy.hpp"

namespace kvn {

namespace CaptureTilePlanner {

namespace {

// The largest pixel value the arithmetic accepts: the largest 32-bit signed integer.
constexpr std::int64_t maximumPixelValue = 2147483647;

std::int64_t roundedHalfAwayFromZero(double value) {
  return static_cast<std::int64_t>(std::round(value));
}

}  // namespace

std::optional<std::int64_t> px(double value) {
  return CaptureJavaScriptValuePolicy::nonnegativeInteger(value, maximumPixelValue);
}

std::optional<CaptureStitchPlan> makeCapturePlan(double totalHeightPt, double tileHeightPt,
                                                 double scale,
                                                 CaptureOverlapDecision overlapDecision) {
  const auto total = px(totalHeightPt);
  const auto tile = px(tileHeightPt);
  if (!total || *total <= 0 || !tile || *tile <= 0) return std::nullopt;
  if (!std::isfinite(scale) || !(scale > 0)) return std::nullopt;

  CaptureStitchPlan plan;
  plan.totalHeightPt = *total;
  plan.tileHeightPt = *tile;
  plan.scale = scale;
  plan.overlapDecision = overlapDecision;
  // A page that fits in one tile never overlaps, whatever the decision asks for.
  if (*total > *tile && (overlapDecision.top || overlapDecision.bottom)) {
    // A tile of 800 points with both bands advances by 800 - 160 - 200 = 440 points.
    const std::int64_t step = *tile - (overlapDecision.top ? topOverlapBandPt : 0) -
                              (overlapDecision.bottom ? bottomOverlapBandPt : 0);
    // A tile of 360 points with both bands leaves 0, which would also be the divisor below.
    if (step <= 0) return std::nullopt;
    plan.step = step;
    // Rounds up the steps needed after the first tile: a page of 2000 with tiles of 800 and a step
    // of 440 needs 1639 / 440 = 3, so the limit is 6.
    plan.maxTiles = (*total - *tile + step - 1) / step + extraTiles;
    plan.usesOverlap = true;
  } else {
    plan.step = *tile;
    plan.maxTiles = *total / *tile + extraTiles;
    plan.usesOverlap = false;
  }
  return plan;
}

std::optional<CapturePixelRect> cropRect(std::int64_t pixelWidth, std::int64_t pixelHeight,
                                         const CaptureTilePlacement& placement) {
  if (pixelWidth <= 0 || pixelHeight <= 0 || placement.drawHeightPx <= 0) return std::nullopt;
  if (placement.cropTopPx < 0 || placement.cropBottomPx < 0) return std::nullopt;
  const double plannedHeight = static_cast<double>(placement.drawHeightPx) +
                               static_cast<double>(placement.cropTopPx) +
                               static_cast<double>(placement.cropBottomPx);
  // Planned pixels may differ from the snapshot's. With crops of 320 and 400 and a drawn height of
  // 880, the plan is 1600 high; a snapshot of 800 gives a ratio of 0.5 and keeps rows 160 to 600.
  const double ratio = static_cast<double>(pixelHeight) / plannedHeight;
  const std::int64_t top = roundedHalfAwayFromZero(static_cast<double>(placement.cropTopPx) * ratio);
  const std::int64_t bottomEdge =
      pixelHeight - roundedHalfAwayFromZero(static_cast<double>(placement.cropBottomPx) * ratio);
  if (bottomEdge <= top) return std::nullopt;
  return CapturePixelRect{0, top, pixelWidth, bottomEdge - top};
}

}  // namespace CaptureTilePlanner

std::optional<CaptureTileScrollResolution> CaptureStitchPlan::resolveScroll(
    std::int64_t actualY, std::optional<std::int64_t> currentMaximumScrollY) const {
  if (actualY < 0) return std::nullopt;
  const std::int64_t total = totalHeightPt;
  const std::int64_t tile = tileHeightPt;
  CaptureTileScrollResolution resolution;
  resolution.scrollY = actualY;
  // Without a known maximum, or before it is reached, the position is taken as it is.
  if (!currentMaximumScrollY || actualY < *currentMaximumScrollY) {
    resolution.contentY = actualY;
    resolution.isLast = actualY + tile >= total;
  } else if (actualY > 0) {
    // The page has reached its end: the tile shows the bottom of the page.
    resolution.contentY = std::max<std::int64_t>(0, total - tile);
    resolution.isLast = true;
  } else if (total > tile) {
    // The page does not scroll at present although the plan expects more than one tile, so the top
    // tile must not count as the last.
    resolution.contentY = 0;
    resolution.isLast = false;
  } else {
    resolution.contentY = 0;
    resolution.isLast = true;
  }
  return resolution;
}

std::optional<CaptureTilePlacement> CaptureStitchPlan::placement(
    std::int64_t actualY, bool isFirst, bool isLast,
    const std::optional<CaptureTilePlacement>& previous) const {
  using CaptureTilePlanner::px;
  if (actualY < 0) return std::nullopt;
  const double s = scale;
  // A product outside the range of px becomes 0; a page or tile height of 0 leaves no kept part,
  // so the result is none.
  const std::int64_t pageHeight = px(static_cast<double>(totalHeightPt) * s).value_or(0);
  const std::int64_t tileHeight = px(static_cast<double>(tileHeightPt) * s).value_or(0);
  const std::int64_t top = px(static_cast<double>(actualY) * s).value_or(0);

  std::int64_t cropTop = 0;
  std::int64_t cropBottom = 0;
  if (usesOverlap) {
    if (overlapDecision.top && !isFirst) {
      const std::int64_t previousEnd = previous ? previous->contentEndPx : top;
      // At scale 2, if the previous tile ended at 1200 and this one starts at 880, the top 320
      // pixels are already on the canvas. A gap between the tiles gives 0, not a negative crop.
      cropTop = std::max<std::int64_t>(0, previousEnd - top);
    }
    const std::int64_t band =
        overlapDecision.bottom && !isLast
            ? px(static_cast<double>(CaptureTilePlanner::bottomOverlapBandPt) * s).value_or(0)
            : 0;
    // Cuts the bottom band or the part past the page's end, whichever is larger: a last tile from
    // 2800 to 4400 on a page of 4000 loses 400.
    cropBottom = std::max(band, top + tileHeight - pageHeight);
  }

  CaptureTilePlacement result;
  result.contentYPt = actualY;
  result.cropTopPx = cropTop;
  result.cropBottomPx = cropBottom;
  result.contentStartPx = top + cropTop;
  result.contentEndPx = std::min(top + tileHeight - cropBottom, pageHeight);
  if (result.contentStartPx >= result.contentEndPx) return std::nullopt;
  // Without overlap nothing is cropped, so a tile from 3200 to 4800 on a page of 4000 gets -800
  // here, while its content end is capped at 4000.
  result.destinationYPx =
      usesOverlap ? pageHeight - result.contentEndPx : pageHeight - top - tileHeight;
  result.drawHeightPx = tileHeight - cropTop - cropBottom;
  if (isFirst && isLast) {
    result.position = CaptureTilePlacement::Position::only;
  } else if (isFirst) {
    result.position = CaptureTilePlacement::Position::first;
  } else if (isLast) {
    result.position = CaptureTilePlacement::Position::last;
  } else {
    result.position = CaptureTilePlacement::Position::middle;
  }
  return result;
}

}  // namespace kvn
