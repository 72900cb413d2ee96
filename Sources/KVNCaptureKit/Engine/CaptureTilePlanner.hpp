#pragma once

#include <cstdint>
#include <optional>

#include "KVNCaptureKit/Engine/CaptureOverlapDecision.hpp"
#include "KVNCaptureKit/Images/CapturePixelRect.hpp"
#include "KVNCaptureKit/Engine/CaptureStitchPlan.hpp"
#include "KVNCaptureKit/Engine/CaptureTilePlacement.hpp"

namespace kvn::CaptureTilePlanner {

// The height of the top band that overlapping tiles share: room for a fixed header.
inline constexpr std::int64_t topOverlapBandPt = 160;
// The height of the bottom band that overlapping tiles share: room for a fixed footer or
// cookie bar.
inline constexpr std::int64_t bottomOverlapBandPt = 200;
// Tiles beyond the arithmetic need, so that a page that scrolls slightly less than asked still
// reaches its end.
inline constexpr std::int64_t extraTiles = 3;

// A point or pixel value as a whole number of pixels: rounded half away from zero, none unless
// finite and from 0 to 2,147,483,647.
std::optional<std::int64_t> px(double value);

// The plan for a page of `totalHeightPt` captured in tiles of `tileHeightPt` at `scale` pixels
// per point. None for heights that are not positive, a scale that is not a positive finite
// number, or overlapping bands that leave no step.
std::optional<CaptureStitchPlan> makeCapturePlan(double totalHeightPt, double tileHeightPt,
                                                 double scale,
                                                 CaptureOverlapDecision overlapDecision);

// The part of a snapshot of `pixelWidth` × `pixelHeight` pixels to keep for `placement`, in the
// snapshot's own pixels (the snapshot need not be exactly one tile of planned pixels high).
// None when nothing would remain.
std::optional<CapturePixelRect> cropRect(std::int64_t pixelWidth, std::int64_t pixelHeight,
                                         const CaptureTilePlacement& placement);

}  // namespace kvn::CaptureTilePlanner
