#pragma once

#include <array>
#include <cstdint>

#include "KVNCaptureKit/Engine/CaptureOverlapProbeResult.hpp"
#include "KVNCaptureKit/Engine/CaptureTiming.hpp"
#include "KVNCaptureKit/Engine/CaptureWebView.hpp"
#include "KVNPlatform/Tasks/Task.hpp"

namespace kvn::CaptureOverlapProbe {

// Where the probe looks, as fractions of the scrollable height: two positions far enough apart
// that page content has moved by a third of the page, and clear of the page's top and end.
inline constexpr std::array<double, 2> overlapProbePositionFractions{0.35, 0.7};
// Band snapshots need no more pixels than this: they are reduced to 32 × 8 anyway.
inline constexpr std::int64_t maximumBandSnapshotWidth = 320;

// Probes the page at two scroll positions to find out whether the top band (160 points) and the
// bottom band (200 points) of the viewport repeat, and which elements follow the viewport; marks
// those in the page. `totalHeightPt` is the page height to capture, `tileHeightPt` the viewport
// height, `targetPixelWidth` the capture's pixel width and `captureWidthPoints` the viewport
// width. A page less than two viewports high is not probed: both bands count as repeating.
// Throws CaptureInternalError::renderError when a band cannot be sampled, a snapshot's error, or
// CancellationError; the page is then restored and scrolled to the top first.
Task<CaptureOverlapProbeResult> probeCaptureOverlap(CaptureWebView& webView,
                                                    std::int64_t totalHeightPt,
                                                    std::int64_t tileHeightPt,
                                                    std::int64_t targetPixelWidth,
                                                    double captureWidthPoints,
                                                    CaptureTiming timing);

}  // namespace kvn::CaptureOverlapProbe
