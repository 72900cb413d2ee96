#pragma once

#include <cstdint>
#include <string_view>

#include "KVNCaptureKit/Images/Bitmap.hpp"
#include "KVNCaptureKit/Engine/CaptureStitchObserver.hpp"
#include "KVNCaptureKit/Engine/CaptureStitchedImage.hpp"
#include "KVNCaptureKit/Engine/CaptureTiming.hpp"
#include "KVNCaptureKit/Engine/CaptureWebView.hpp"
#include "KVNPlatform/Tasks/Task.hpp"

namespace kvn::CaptureStitcher {

// The largest canvas a stitch makes, in bytes. The capture roads keep the page image at or below
// 90 million pixels before rounding; this leaves room for the rounding of the pixel width and
// height and refuses anything beyond instead of allocating it.
inline constexpr std::int64_t maximumCanvasBytes = 100'000'000LL * 4;
// How often the per-tile image wait asks the page again.
inline constexpr double tileImagePollIntervalSeconds = 0.2;

// Scrolls `webView` tile by tile down a page of `totalHeightPt` points, snapshots each
// `viewportHeightPt`-high viewport `pixelWidth` pixels wide and draws the tiles into one image of
// `pixelWidth` × round(scale × `totalHeightPt`) pixels, scale being `outputScale` limited to 1…16
// (1 when not finite). `captureWidthPoints` is the web view's width. With
// `seamCorrectionEnabled` the overlap probe runs first, tiles overlap by the repeating viewport
// bands, and fixed elements and viewport followers are hidden from the second tile on.
//
// Throws CaptureInternalError::renderError for its own failures, CancellationError, and the
// snapshot's errors; after the probe, every failure first stops the tile worker and runs the
// full restore script. When the loop runs out of tiles before the page's end, the image is cut
// to the covered height and marked truncated.
//
// Per tile the page is asked twice: one script restores what the previous tile hid and scrolls,
// and after the settle wait one script reads the scroll state, checks the visible images and,
// when they are complete, hides the fixed elements (the hider then runs before the snapshot
// delay rather than after it). The tile's pixels are converted and drawn on a worker thread
// while the next tile settles; `observer` learns which rows are final and where the time went.
Task<CaptureStitchedImage> captureStitched(CaptureWebView& webView, std::int64_t pixelWidth,
                                           double viewportHeightPt, double totalHeightPt,
                                           double outputScale, CaptureTiming timing,
                                           double captureWidthPoints, bool seamCorrectionEnabled,
                                           CaptureStitchObserver observer = {});

// Whether a snapshot of `width` × `height` pixels has the shape of a viewport planned as
// `plannedWidth` × `plannedHeight` pixels at a display scale of 1 or more. Rounding of each side is
// allowed for; a smaller snapshot, or one whose shape is 2 % or more off, is not the viewport
// that was asked for.
bool hasViewportShape(std::int64_t width, std::int64_t height, std::int64_t plannedWidth,
                      std::int64_t plannedHeight);

// Logs an error line when an 8 × 8 grid of samples across `image` is all one colour, which
// usually means the web view painted nothing. Changes nothing and never fails.
void warnIfLikelyBlankImage(const Bitmap& image, std::string_view url);

}  // namespace kvn::CaptureStitcher
