#include "KVNCaptureKit/Engine/CaptureStitcher.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "KVNCaptureKit/Engine/CaptureCanvas.hpp"
#include "KVNCaptureKit/Engine/CaptureInternalError.hpp"
#include "KVNCaptureKit/Engine/CaptureJavaScriptValuePolicy.hpp"
#include "KVNCaptureKit/Engine/CaptureOverlapProbe.hpp"
#include "KVNCaptureKit/Engine/CapturePageScripts.hpp"
#include "KVNCaptureKit/Engine/CaptureTilePlanner.hpp"
#include "KVNCaptureKit/Engine/CaptureWebViewCalls.hpp"
#include "KVNCaptureKit/Fetch/KVNLog.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"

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

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The scroll position the page reached and its largest scroll position at that moment; the
// requested offset stands in when the scroll state cannot be read.
struct ScrollReading {
  std::int64_t actualY = 0;
  std::optional<std::int64_t> maximumY;
};

ScrollReading scrollReading(const ScriptValue& state, std::int64_t requested,
                            std::int64_t pageHeight) {
  ScrollReading reading{requested, std::nullopt};
  if (!state || !state->is_object()) return reading;
  auto field = [&](const char* key) -> ScriptValue {
    const auto found = state->find(key);
    if (found == state->end()) return std::nullopt;
    return *found;
  };
  reading.actualY =
      CaptureJavaScriptValuePolicy::nonnegativeInteger(field("y"), pageHeight).value_or(requested);
  reading.maximumY = CaptureJavaScriptValuePolicy::nonnegativeInteger(field("maxY"), pageHeight);
  return reading;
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

// The hider that applies to a tile, or an empty text when none does.
std::string hiderScript(const StitchSettings& settings, const CaptureOverlapDecision& decision,
                        bool isFirst) {
  if (!settings.seamCorrection || settings.tileHeightPt >= settings.pageHeightPt) return {};
  if (isFirst) return decision.bottom ? std::string() : CapturePageScripts::bottomHalfHider;
  return CapturePageScripts::hideSupplementalFixed(
      decision.top ? CaptureTilePlanner::topOverlapBandPt : 0,
      decision.bottom ? CaptureTilePlanner::bottomOverlapBandPt : 0);
}

// What the tile loop learnt of a tile after its scroll had settled.
struct TileReading {
  ScrollReading scroll;
  // The visible images were found complete, or were not to be checked.
  bool imagesComplete = false;
  // The tile's hider ran.
  bool hid = false;
};

// Reads the scroll state, checks the visible images and, when they are complete, hides the
// fixed elements, all in one script. When that script fails or gives an unchecked value, the
// requested offset stands in and the images and the hider are left to the separate steps.
Task<TileReading> readTile(CaptureWebView& webView, std::int64_t requested,
                           const StitchSettings& settings, const std::string& hider) {
  const bool checkImages = settings.timing.tileImageWaitSeconds > 0;
  const ScriptValue value = co_await CaptureWebViewCalls::evaluateOrNone(
      CapturePageScripts::tileState(checkImages, hider), webView);
  TileReading reading{ScrollReading{requested, std::nullopt}, !checkImages, false};
  if (!value || !value->is_object()) co_return reading;
  const auto state = value->find("state");
  reading.scroll = scrollReading(state == value->end() ? ScriptValue() : ScriptValue(*state),
                                 requested, settings.pageHeightPt);
  const auto images = value->find("images");
  reading.imagesComplete =
      !checkImages || (images != value->end() && images->is_boolean() && images->get<bool>());
  const auto hid = value->find("hid");
  reading.hid = hid != value->end() && hid->is_boolean() && hid->get<bool>();
  co_return reading;
}

// The rest of the visible-image wait after a first check that found images still loading:
// polls again every interval until the wait's deadline.
Task<void> waitForImagesAfterFirstCheck(CaptureWebView& webView, double timeout,
                                        Clock::time_point started) {
  const auto poll = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::duration<double>(tileImagePollIntervalSeconds));
  co_await sleepFor(poll);
  const double remaining = timeout - secondsSince(started);
  co_await CaptureWebViewCalls::waitForVisibleImagesComplete(webView, remaining,
                                                             tileImagePollIntervalSeconds);
}

// Checks a tile's bitmap against the plan, crops it as placed and draws it into the canvas.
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

// The first row of the page image that a later tile may still draw into, once the tile that
// shows the page from `actualY` points is placed. With a repeating top band every later tile
// starts below where this one ends; without it, a later tile starts at least a point further
// down the page, or at the page's last viewport.
std::int64_t firstRowLaterTilesMayDraw(const CaptureStitchPlan& plan,
                                       const CaptureTilePlacement& placement,
                                       std::int64_t actualY) {
  if (plan.usesOverlap && plan.overlapDecision.top) return placement.contentEndPx;
  const double nextY = static_cast<double>(actualY + 1);
  const double lastY =
      static_cast<double>(std::max<std::int64_t>(0, plan.totalHeightPt - plan.tileHeightPt));
  const std::int64_t next = CaptureTilePlanner::px(nextY * plan.scale).value_or(0);
  const std::int64_t last = CaptureTilePlanner::px(lastY * plan.scale).value_or(0);
  return std::min({next, last, placement.contentEndPx});
}

// The tile being converted and drawn on its worker thread while the main thread goes on.
struct TileInFlight {
  std::shared_ptr<AsyncCallGate<void>> done;
  // Rows above this are final once the tile is drawn.
  std::int64_t finalRows = 0;
};

// Fetches a tile's pixels on the main thread, then converts them and draws the tile into the
// canvas on a worker thread of its own; the returned gate receives the outcome. The worker
// touches only the pixels and the canvas.
TileInFlight startTile(CaptureSnapshotPixels pixels, std::shared_ptr<CaptureCanvas> canvas,
                       CaptureStitchPlan plan, CaptureTilePlacement placement,
                       std::int64_t finalRows, std::shared_ptr<std::atomic<bool>> stop,
                       std::shared_ptr<CapturePhaseTimes> workerTimes) {
  pixels.fetchOnMainThread();
  auto done = std::make_shared<AsyncCallGate<void>>();
  std::thread([pixels = std::move(pixels), canvas = std::move(canvas), plan, placement, stop,
               workerTimes, done]() mutable {
    try {
      if (stop->load()) throw CancellationError();
      const auto converting = Clock::now();
      std::optional<Bitmap> bitmap = pixels.takeBitmap();
      workerTimes->conversionSeconds += secondsSince(converting);
      if (!bitmap) throwRenderError();
      if (stop->load()) throw CancellationError();
      const auto drawing = Clock::now();
      drawTile(*canvas, *bitmap, plan, placement);
      workerTimes->stitchSeconds += secondsSince(drawing);
      done->resume(Outcome<void>::success());
    } catch (...) {
      done->resume(Outcome<void>::failure(std::current_exception()));
    }
  }).detach();
  return TileInFlight{std::move(done), finalRows};
}

using CanvasGate = AsyncCallGate<std::shared_ptr<CaptureCanvas>>;

// Makes the white canvas on a thread of its own: filling a page-sized bitmap takes tens of
// milliseconds (over a hundred for the largest pages), which the overlap probe's waits cover.
// The size has been checked; a canvas that cannot be made fails with renderError.
std::shared_ptr<CanvasGate> startCanvas(std::int64_t width, std::int64_t height) {
  auto done = std::make_shared<CanvasGate>();
  std::thread([done, width, height] {
    try {
      auto made = CaptureCanvas::make(width, height, maximumCanvasBytes);
      if (!made) throwRenderError();
      done->resume(Outcome<std::shared_ptr<CaptureCanvas>>::success(
          std::make_shared<CaptureCanvas>(std::move(*made))));
    } catch (...) {
      done->resume(Outcome<std::shared_ptr<CaptureCanvas>>::failure(std::current_exception()));
    }
  }).detach();
  return done;
}

// Waits for the canvas's thread; a cancellation does not end the wait.
Task<std::shared_ptr<CaptureCanvas>> awaitCanvas(std::shared_ptr<CanvasGate> source) {
  std::function<void(std::shared_ptr<CanvasGate>)> start = [source](std::shared_ptr<CanvasGate> gate) {
    source->install(
        [gate](Outcome<std::shared_ptr<CaptureCanvas>> outcome) { gate->resume(std::move(outcome)); });
  };
  auto waiting = awaitCallback<std::shared_ptr<CaptureCanvas>>(
      std::move(start), /*startWhenCancelled=*/true, /*cancellationEndsWait=*/false);
  co_return co_await waiting;
}

// Waits for a tile's worker and rethrows its failure. A cancellation does not end the wait: the
// worker has finished when this returns.
Task<void> awaitTile(const TileInFlight& tile) {
  std::function<void(std::shared_ptr<AsyncCallGate<void>>)> start =
      [source = tile.done](std::shared_ptr<AsyncCallGate<void>> gate) {
        source->install([gate](Outcome<void> outcome) { gate->resume(std::move(outcome)); });
      };
  auto waiting = awaitCallback<void>(std::move(start), /*startWhenCancelled=*/true,
                                     /*cancellationEndsWait=*/false);
  co_await waiting;
}

// A tile whose snapshot is taken but whose pixels are not yet fetched: the tile loop fetches
// them while the next tile's scroll settles, where the main thread waits anyway.
struct PendingTile {
  CaptureSnapshotPixels pixels;
  CaptureStitchPlan plan;
  CaptureTilePlacement placement;
  std::int64_t finalRows = 0;
};

// The tile loop's state that outlives one tile: the tile waiting for its fetch, the tile on
// the worker, the rows already reported final, and the times to hand on.
struct TilePipeline {
  std::shared_ptr<CaptureCanvas> canvas;
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  // Written only by the worker of the tile in flight; read after its gate.
  std::shared_ptr<CapturePhaseTimes> workerTimes = std::make_shared<CapturePhaseTimes>();
  std::optional<PendingTile> pending;
  std::optional<TileInFlight> inFlight;
  std::int64_t reportedRows = 0;
  // Cleared when the stitch fails: its rows are no longer reported.
  bool reportsRows = true;
  // Set once the canvas's image, with the rows reported, belongs to the stitch's result.
  bool imageHandedOut = false;
  const CaptureStitchObserver* observer = nullptr;

  TilePipeline() = default;
  TilePipeline(const TilePipeline&) = delete;
  TilePipeline& operator=(const TilePipeline&) = delete;
  // A stitch that ends without its image (failed, cancelled, or its task destroyed) frees the
  // canvas with the rows it reported; whoever reads them stops first.
  ~TilePipeline() {
    if (reportedRows > 0 && !imageHandedOut && observer && observer->rowsWithdrawn) {
      observer->rowsWithdrawn();
    }
  }

  // Fetches the pending tile's pixels, if any, and hands the tile to its worker.
  void startPending() {
    if (!pending) return;
    PendingTile tile = std::move(*pending);
    pending.reset();
    inFlight = startTile(std::move(tile.pixels), canvas, std::move(tile.plan), tile.placement,
                         tile.finalRows, stop, workerTimes);
  }

  // Starts the pending tile, if any, waits for the tile in flight, if any, and reports the rows
  // it completed.
  Task<void> settle() {
    startPending();
    if (!inFlight) co_return;
    const TileInFlight tile = std::move(*inFlight);
    inFlight.reset();
    const auto waiting = Clock::now();
    try {
      co_await awaitTile(tile);
    } catch (...) {
      addWait(waiting);
      throw;
    }
    addWait(waiting);
    report(tile.finalRows);
  }

  void report(std::int64_t finalRows) {
    if (!reportsRows || finalRows <= reportedRows) return;
    if (observer && observer->rowsFinal) observer->rowsFinal(canvas->image(), reportedRows, finalRows);
    reportedRows = finalRows;
  }

  void addWait(Clock::time_point since) {
    if (observer && observer->phaseTimes) observer->phaseTimes->tileWaitSeconds += secondsSince(since);
  }

  // Hands the worker's own times to the observer; call when no tile is in flight.
  void handOverWorkerTimes() {
    if (!observer || !observer->phaseTimes) return;
    observer->phaseTimes->conversionSeconds += workerTimes->conversionSeconds;
    observer->phaseTimes->stitchSeconds += workerTimes->stitchSeconds;
    *workerTimes = CapturePhaseTimes{};
  }
};

// The tile loop. True when it ran out of tiles before reaching the page's last tile. Each tile's
// pixels are converted and drawn on a worker while the next tile scrolls and settles; the
// worker of one tile has finished before the next snapshot is taken, so a tile that cannot be
// drawn ends the loop before another snapshot, and at most one tile waits beside the canvas.
Task<bool> runTiles(CaptureWebView& webView, const StitchSettings& settings,
                    const CaptureStitchPlan& plan, TilePipeline& tiles) {
  std::int64_t requested = 0;
  std::int64_t tileIndex = 0;
  std::int64_t previousActual = -1;
  bool isFirst = true;
  // Whether the previous tile's hider ran; its elements are shown again with the next scroll.
  bool hidPrevious = false;
  std::optional<CaptureTilePlacement> previousPlacement;
  const auto& timing = settings.timing;
  for (;;) {
    co_await checkCancellation();
    const std::string scroll = hidPrevious
                                   ? CapturePageScripts::hiddenRestoreThenScrollTo(requested)
                                   : CapturePageScripts::scrollTo(requested);
    co_await CaptureWebViewCalls::evaluateIgnoringFailure(webView, scroll);
    hidPrevious = false;
    // The previous tile's pixels are fetched within the settle wait, which is measured from
    // the scroll's completion as before.
    const auto settling = Clock::now();
    tiles.startPending();
    const double settle =
        plan.usesOverlap ? timing.overlapTileScrollSettleSeconds : timing.tileScrollSettleSeconds;
    if (settle > 0) co_await CaptureWebViewCalls::sleepSince(settling, settle);
    const std::string hider = hiderScript(settings, plan.overlapDecision, isFirst);
    const auto imageWaitStarted = Clock::now();
    const TileReading reading = co_await readTile(webView, requested, settings, hider);
    hidPrevious = reading.hid;
    const auto resolution = plan.resolveScroll(reading.scroll.actualY, reading.scroll.maximumY);
    if (!resolution) throwRenderError();
    if (!isFirst && !resolution->isLast && reading.scroll.actualY <= previousActual) {
      // The page did not move forward: another tile would repeat the previous one.
      throwRenderError();
    }
    if (!reading.imagesComplete) {
      co_await waitForImagesAfterFirstCheck(webView, timing.tileImageWaitSeconds,
                                            imageWaitStarted);
    }
    co_await sleepIfPositive(timing.tileSnapshotDelaySeconds);
    if (!reading.hid && !hider.empty()) {
      co_await CaptureWebViewCalls::evaluateIgnoringFailure(webView, hider);
      hidPrevious = true;
    }
    // The previous tile is drawn before this one is taken.
    co_await tiles.settle();
    CaptureSnapshotPixels pixels = co_await CaptureWebViewCalls::takeSnapshotPixels(
        webView, CaptureRect{0, 0, settings.captureWidthPoints, settings.viewportHeightPt},
        settings.pixelWidth);

    const auto placement =
        plan.placement(resolution->contentY, isFirst, resolution->isLast, previousPlacement);
    if (!placement) throwRenderError();
    const std::int64_t finalRows =
        resolution->isLast ? tiles.canvas->height()
                           : firstRowLaterTilesMayDraw(plan, *placement, reading.scroll.actualY);
    tiles.pending = PendingTile{std::move(pixels), plan, *placement, finalRows};
    if (resolution->isLast) tiles.startPending();

    if (resolution->isLast) co_return false;
    requested = reading.scroll.actualY + plan.step;
    ++tileIndex;
    if (tileIndex >= plan.maxTiles) co_return true;
    previousActual = reading.scroll.actualY;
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
                                           double captureWidthPoints, bool seamCorrectionEnabled,
                                           CaptureStitchObserver observer) {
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
  if (!CaptureCanvas::fits(pixelWidth, *canvasHeight, maximumCanvasBytes)) throwRenderError();
  // Made while the probe runs; every way out below waits for it.
  const auto canvasMade = startCanvas(pixelWidth, *canvasHeight);
  TilePipeline tiles;
  tiles.observer = &observer;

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
    tiles.canvas = co_await awaitCanvas(canvasMade);
    const auto plan =
        CaptureTilePlanner::makeCapturePlan(totalHeightPt, viewportHeightPt, scale, decision);
    if (!plan) throwRenderError();
    ranOutOfTiles = co_await runTiles(webView, settings, *plan, tiles);
    co_await tiles.settle();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // The tile worker stops and is done before the page is restored and the error passed on.
    tiles.stop->store(true);
    tiles.reportsRows = false;
    // A tile not yet started is dropped without fetching its pixels.
    tiles.pending.reset();
    try {
      co_await tiles.settle();
    } catch (...) {
    }
    tiles.handOverWorkerTimes();
    if (settings.seamCorrection) {
      co_await CaptureWebViewCalls::evaluateIgnoringFailure(webView, CapturePageScripts::fullRestore, true);
    }
    std::rethrow_exception(failure);
  }
  tiles.handOverWorkerTimes();
  CaptureCanvas& canvas = *tiles.canvas;

  // The full restore and the scroll to the top, in that order, in one call. A named local:
  // GCC 12 destroys a temporary of a co_await expression twice.
  std::string ending = settings.seamCorrection ? CapturePageScripts::fullRestoreThenScrollTo(0)
                                               : CapturePageScripts::scrollTo(0);
  co_await CaptureWebViewCalls::evaluateIgnoringFailure(webView, std::move(ending));

  CaptureStitchedImage result;
  const std::int64_t covered = canvas.coveredHeight();
  std::int64_t height = canvas.height();
  if (ranOutOfTiles && covered < canvas.height()) {
    // The loop stopped before the page's end: keep what the tiles covered and say so, rather
    // than hand back a white bottom as if the page ended there.
    KVNLog::capture().notice(
        KVNLocalization::text("CaptureStitcher: タイル数の上限に達したため、画像を撮影できた高さ "
                              "%lld px で切り詰めます（本来は %lld px）",
                              {covered, canvas.height()}));
    result.truncated = true;
    height = covered;
  }
  // Every row that remains is final now.
  tiles.report(height);
  result.image = canvas.takeImage(height);
  if (result.image.isEmpty()) throwRenderError();
  tiles.imageHandedOut = true;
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
      KVNLocalization::text("キャプチャ画像が単色です（真っ白の可能性）。非表示ウィンドウ方式のオフ"
                            "スクリーン描画が成立していない可能性があります: %@",
                            {LogPrivacy::url(url)}));
}

}  // namespace kvn::CaptureStitcher
