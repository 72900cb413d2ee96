#include "KVNCaptureKit/Engine/CaptureStitcher.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <optional>

#include <fmt/format.h>

#include "KVNCaptureKit/Engine/CaptureCanvas.hpp"
#include "KVNCaptureKit/Engine/CaptureInternalError.hpp"
#include "KVNCaptureKit/Engine/CaptureJavaScriptValuePolicy.hpp"
#include "KVNCaptureKit/Engine/CaptureOverlapProbe.hpp"
#include "KVNCaptureKit/Engine/CapturePageScripts.hpp"
#include "KVNCaptureKit/Engine/CaptureTilePlanner.hpp"
#include "KVNCaptureKit/Engine/CaptureWebViewCalls.hpp"
#include "KVNCaptureKit/Fetch/KVNLog.hpp"

namespace kvn::CaptureStitcher {

namespace {

// The largest integer taken from a point or pixel value.
constexpr std::int64_t maximumInteger = 2147483647;
// The range of output scales a stitch accepts.
constexpr double minimumScale = 1;
constexpr double maximumScale = 16;
// How far a snapshot's shape may differ from the planned viewport's beyond the rounding of its
// sides: a display scale changes the size, never the shape, so 2 % is a generous margin.
constexpr double shapeTolerance = 0.02;
// The blank-image check's grid: 8 × 8 samples catch any real page content.
constexpr std::int64_t blankGridSize = 8;

[[noreturn]] void throwRenderError() {
  throw CaptureInternalError(CaptureInternalError::Case::renderError);
}


Task<void> sleepIfPositive(double seconds) {
  if (seconds > 0) co_await CaptureWebViewCalls::sleep(seconds);
}

// The scroll position the page reached and its largest scroll position at that moment; the
// requested offset stands in when the scroll state cannot be read.
struct ScrollReading {
  std::int64_t actualY = 0;
  std::optional<std::int64_t> maximumY;
};

Task<ScrollReading> readScroll(CaptureWebView& webView, std::int64_t requested,
                               std::int64_t pageHeight) {
  ScrollReading reading{requested, std::nullopt};
  const ScriptValue state =
      co_await CaptureWebViewCalls::evaluateOrNone(CapturePageScripts::scrollState, webView);
  if (!state || !state->is_object()) co_return reading;
  auto field = [&](const char* key) -> ScriptValue {
    const auto found = state->find(key);
    if (found == state->end()) return std::nullopt;
    return *found;
  };
  reading.actualY =
      CaptureJavaScriptValuePolicy::nonnegativeInteger(field("y"), pageHeight).value_or(requested);
  reading.maximumY = CaptureJavaScriptValuePolicy::nonnegativeInteger(field("maxY"), pageHeight);
  co_return reading;
}

// Everything one stitch needs to know, fixed at its start.
struct StitchSettings {
  std::int64_t pixelWidth = 0;
  std::int64_t pageHeightPt = 0;
  std::int64_t tileHeightPt = 0;
  double viewportHeightPt = 0;
  double captureWidthPoints = 0;
  bool seamCorrection = false;
  CaptureTiming timing;
};

// Runs the hider that applies to this tile; true when one ran.
Task<bool> hideFixedElements(CaptureWebView& webView, const StitchSettings& settings,
                             const CaptureOverlapDecision& decision, bool isFirst) {
  if (!settings.seamCorrection || settings.tileHeightPt >= settings.pageHeightPt) co_return false;
  if (isFirst) {
    if (decision.bottom) co_return false;
    co_await CaptureWebViewCalls::evaluateIgnoringFailure(webView, CapturePageScripts::bottomHalfHider);
    co_return true;
  }
  co_await CaptureWebViewCalls::evaluateIgnoringFailure(
      webView, CapturePageScripts::hideSupplementalFixed(
                   decision.top ? CaptureTilePlanner::topOverlapBandPt : 0,
                   decision.bottom ? CaptureTilePlanner::bottomOverlapBandPt : 0));
  co_return true;
}

// Crops a tile's snapshot as placed and draws it into the canvas.
void drawTile(CaptureCanvas& canvas, const Bitmap& snapshot, const CaptureStitchPlan& plan,
              const CaptureTilePlacement& placement) {
  const std::int64_t plannedTileHeight =
      CaptureTilePlanner::px(static_cast<double>(plan.tileHeightPt) * plan.scale).value_or(0);
  if (!hasViewportShape(snapshot.width(), snapshot.height(), canvas.width(), plannedTileHeight)) {
    throwRenderError();
  }
  const auto crop =
      CaptureTilePlanner::cropRect(snapshot.width(), snapshot.height(), placement);
  if (!crop) throwRenderError();
  if (!canvas.drawTile(snapshot, *crop, placement.destinationYPx, placement.drawHeightPx)) {
    throwRenderError();
  }
}

// The tile loop. True when it ran out of tiles before reaching the page's last tile.
Task<bool> runTiles(CaptureWebView& webView, const StitchSettings& settings,
                    const CaptureStitchPlan& plan, CaptureCanvas& canvas) {
  std::int64_t requested = 0;
  std::int64_t tileIndex = 0;
  std::int64_t previousActual = -1;
  bool isFirst = true;
  std::optional<CaptureTilePlacement> previousPlacement;
  const auto& timing = settings.timing;
  for (;;) {
    co_await checkCancellation();
    co_await CaptureWebViewCalls::evaluateIgnoringFailure(webView, CapturePageScripts::scrollTo(requested));
    co_await sleepIfPositive(plan.usesOverlap ? timing.overlapTileScrollSettleSeconds
                                              : timing.tileScrollSettleSeconds);
    const ScrollReading reading = co_await readScroll(webView, requested, settings.pageHeightPt);
    const auto resolution = plan.resolveScroll(reading.actualY, reading.maximumY);
    if (!resolution) throwRenderError();
    if (!isFirst && !resolution->isLast && reading.actualY <= previousActual) {
      // The page did not move forward: another tile would repeat the previous one.
      throwRenderError();
    }
    co_await CaptureWebViewCalls::waitForVisibleImagesComplete(webView, timing.tileImageWaitSeconds,
                                                               tileImagePollIntervalSeconds);
    co_await sleepIfPositive(timing.tileSnapshotDelaySeconds);
    const bool hid = co_await hideFixedElements(webView, settings, plan.overlapDecision, isFirst);
    std::optional<Bitmap> snapshot = co_await CaptureWebViewCalls::takeSnapshot(
        webView, CaptureRect{0, 0, settings.captureWidthPoints, settings.viewportHeightPt},
        settings.pixelWidth);
    if (hid) co_await CaptureWebViewCalls::evaluateIgnoringFailure(webView, CapturePageScripts::hiddenRestore);

    const auto placement =
        plan.placement(resolution->contentY, isFirst, resolution->isLast, previousPlacement);
    if (!placement) throwRenderError();
    drawTile(canvas, *snapshot, plan, *placement);
    // Only one tile lives beside the canvas.
    snapshot.reset();

    if (resolution->isLast) co_return false;
    requested = reading.actualY + plan.step;
    ++tileIndex;
    if (tileIndex >= plan.maxTiles) co_return true;
    previousActual = reading.actualY;
    isFirst = false;
    previousPlacement = placement;
  }
}

}  // namespace

bool hasViewportShape(std::int64_t width, std::int64_t height, std::int64_t plannedWidth,
                      std::int64_t plannedHeight) {
  if (width <= 0 || height <= 0 || plannedWidth <= 0 || plannedHeight <= 0) return false;
  // A display scale only ever enlarges a snapshot; one pixel less is rounding.
  if (width < plannedWidth - 1 || height < plannedHeight - 1) return false;
  // Cross-multiplied, the rounding of the four sides stays within half their sum; the relative
  // part rejects a snapshot of another shape.
  const double w = static_cast<double>(width);
  const double h = static_cast<double>(height);
  const double pw = static_cast<double>(plannedWidth);
  const double ph = static_cast<double>(plannedHeight);
  const double difference = std::fabs(w * ph - h * pw);
  return difference <= shapeTolerance * h * pw + (w + pw + ph);
}

Task<CaptureStitchedImage> captureStitched(CaptureWebView& webView, std::int64_t pixelWidth,
                                           double viewportHeightPt, double totalHeightPt,
                                           double outputScale, CaptureTiming timing,
                                           double captureWidthPoints, bool seamCorrectionEnabled) {
  const double scale =
      std::isfinite(outputScale) ? std::clamp(outputScale, minimumScale, maximumScale) : 1.0;
  if (pixelWidth < 1 || !std::isfinite(viewportHeightPt) || viewportHeightPt < 0 ||
      !std::isfinite(totalHeightPt) || totalHeightPt < 0) {
    throwRenderError();
  }
  const auto canvasHeight =
      CaptureJavaScriptValuePolicy::nonnegativeInteger(scale * totalHeightPt, maximumInteger);
  const auto tileHeight =
      CaptureJavaScriptValuePolicy::nonnegativeInteger(viewportHeightPt, maximumInteger);
  const auto pageHeight =
      CaptureJavaScriptValuePolicy::nonnegativeInteger(totalHeightPt, maximumInteger);
  if (!canvasHeight || *canvasHeight < 1 || !tileHeight || *tileHeight < 1 || !pageHeight ||
      *pageHeight < 1) {
    throwRenderError();
  }
  auto canvas = CaptureCanvas::make(pixelWidth, *canvasHeight, maximumCanvasBytes);
  if (!canvas) throwRenderError();

  StitchSettings settings{pixelWidth,       *pageHeight,           *tileHeight, viewportHeightPt,
                          captureWidthPoints, seamCorrectionEnabled, timing};
  CaptureOverlapDecision decision;
  if (settings.seamCorrection) {
    try {
      decision = (co_await CaptureOverlapProbe::probeCaptureOverlap(
                      webView, *pageHeight, *tileHeight, pixelWidth, captureWidthPoints, timing))
                     .overlapDecision;
    } catch (...) {
      // Without a probe result, both bands are taken to repeat.
      decision = CaptureOverlapDecision{true, true};
    }
  }

  std::exception_ptr failure;
  bool ranOutOfTiles = false;
  try {
    const auto plan =
        CaptureTilePlanner::makeCapturePlan(totalHeightPt, viewportHeightPt, scale, decision);
    if (!plan) throwRenderError();
    ranOutOfTiles = co_await runTiles(webView, settings, *plan, *canvas);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    if (settings.seamCorrection) {
      co_await CaptureWebViewCalls::evaluateIgnoringFailure(webView, CapturePageScripts::fullRestore, true);
    }
    std::rethrow_exception(failure);
  }

  if (settings.seamCorrection) co_await CaptureWebViewCalls::evaluateIgnoringFailure(webView, CapturePageScripts::fullRestore);
  co_await CaptureWebViewCalls::evaluateIgnoringFailure(webView, CapturePageScripts::scrollTo(0));

  CaptureStitchedImage result;
  const std::int64_t covered = canvas->coveredHeight();
  if (ranOutOfTiles && covered < canvas->height()) {
    // The loop stopped before the page's end: keep what the tiles covered and say so, rather
    // than hand back a white bottom as if the page ended there.
    KVNLog::capture().notice(fmt::format(
        "CaptureStitcher: タイル数の上限に達したため、画像を撮影できた高さ {} px で切り詰めます（本来は {} px）",
        covered, canvas->height()));
    result.truncated = true;
    result.image = canvas->takeImage(covered);
  } else {
    result.image = canvas->takeImage(canvas->height());
  }
  if (result.image.isEmpty()) throwRenderError();
  co_return result;
}

void warnIfLikelyBlankImage(const Bitmap& image, std::string_view url) {
  const std::int64_t w = image.width();
  const std::int64_t h = image.height();
  if (image.isEmpty() || w <= 1 || h <= 1) return;
  const std::uint8_t* first = nullptr;
  for (std::int64_t r = 0; r < blankGridSize; ++r) {
    const std::int64_t y = (h - 1) * r / (blankGridSize - 1);
    for (std::int64_t c = 0; c < blankGridSize; ++c) {
      const std::int64_t x = (w - 1) * c / (blankGridSize - 1);
      const std::uint8_t* pixel = image.row(y) + x * Bitmap::bytesPerPixel;
      if (!first) {
        first = pixel;
      } else if (std::memcmp(first, pixel, Bitmap::bytesPerPixel) != 0) {
        return;
      }
    }
  }
  KVNLog::capture().error(
      "キャプチャ画像が単色です（真っ白の可能性）。非表示ウィンドウ方式のオフスクリーン描画が成立して"
      "いない可能性があります: " +
      LogPrivacy::url(url));
}

}  // namespace kvn::CaptureStitcher
