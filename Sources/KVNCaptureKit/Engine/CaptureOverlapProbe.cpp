#include "KVNCaptureKit/Engine/CaptureOverlapProbe.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <optional>
#include <vector>

#include "KVNCaptureKit/Engine/CaptureBandComparator.hpp"
#include "KVNCaptureKit/Engine/CaptureInternalError.hpp"
#include "KVNCaptureKit/Engine/CapturePageScripts.hpp"
#include "KVNCaptureKit/Engine/CaptureTilePlanner.hpp"
#include "KVNCaptureKit/Engine/CaptureViewportElementSample.hpp"
#include "KVNCaptureKit/Engine/CaptureViewportFollowerDetector.hpp"
#include "KVNCaptureKit/Engine/CaptureWebViewCalls.hpp"

namespace kvn::CaptureOverlapProbe {

namespace {


using Clock = std::chrono::steady_clock;

CaptureBandSample bandSample(const std::optional<Bitmap>& image) {
  if (!image || image->isEmpty()) throw CaptureInternalError(CaptureInternalError::Case::renderError);
  auto sample = CaptureBandComparator::sample(*image);
  if (!sample) throw CaptureInternalError(CaptureInternalError::Case::renderError);
  return std::move(*sample);
}

struct PositionMeasurement {
  std::vector<CaptureViewportElementSample> elements;
  // The top and the bottom band as snapshotted, until they are sampled.
  std::vector<CaptureSnapshotPixels> bands;
  CaptureBandSample top;
  CaptureBandSample bottom;
};

// Reduces a position's band snapshots to their samples. Copying a snapshot out of the web
// engine and cutting the bands costs several milliseconds (tens at scale 2), so the probe does it
// on the main thread while it waits anyway, for the scroll that follows the snapshot to settle.
void sampleBands(PositionMeasurement& measurement) {
  if (measurement.bands.size() != 2) {
    throw CaptureInternalError(CaptureInternalError::Case::renderError);
  }
  for (auto& band : measurement.bands) band.fetchOnMainThread();
  measurement.top = bandSample(measurement.bands[0].takeBitmap());
  measurement.bottom = bandSample(measurement.bands[1].takeBitmap());
  measurement.bands.clear();
}

// Measures the page at `position`; the bands of `previous`, the position measured before, are
// sampled while this position's scroll settles.
Task<PositionMeasurement> measure(CaptureWebView& webView, std::int64_t position, bool first,
                                  double captureWidthPoints, std::int64_t tileHeightPt,
                                  std::int64_t snapshotWidth, const CaptureTiming& timing,
                                  PositionMeasurement* previous) {
  co_await checkCancellation();
  co_await CaptureWebViewCalls::evaluateIgnoringFailure(webView, CapturePageScripts::scrollTo(position));
  const auto scrolled = Clock::now();
  if (previous) sampleBands(*previous);
  if (timing.probeScrollSettleSeconds > 0) {
    co_await CaptureWebViewCalls::sleepSince(scrolled, timing.probeScrollSettleSeconds);
  }
  PositionMeasurement measurement;
  // A failed probe script gives no elements at this position.
  measurement.elements = CaptureViewportElementSample::viewportElementSamples(
      co_await CaptureWebViewCalls::evaluateOrNone(CapturePageScripts::viewportProbe(first),
                                                   webView));
  const auto top = static_cast<double>(CaptureTilePlanner::topOverlapBandPt);
  const auto bottom = static_cast<double>(CaptureTilePlanner::bottomOverlapBandPt);
  // Both bands of one moment: the top band, then the bottom band, from one snapshot where the
  // web view can cut one several ways. The rectangles are a named local: GCC 12 destroys a
  // temporary of a co_await expression twice.
  std::vector<CaptureRect> rects{
      CaptureRect{0, 0, captureWidthPoints, top},
      CaptureRect{0, static_cast<double>(tileHeightPt) - bottom, captureWidthPoints, bottom}};
  auto snapshots = CaptureWebViewCalls::takeSnapshots(webView, std::move(rects), snapshotWidth);
  measurement.bands = co_await std::move(snapshots);
  co_return measurement;
}

}  // namespace

Task<CaptureOverlapProbeResult> probeCaptureOverlap(CaptureWebView& webView,
                                                    std::int64_t totalHeightPt,
                                                    std::int64_t tileHeightPt,
                                                    std::int64_t targetPixelWidth,
                                                    double captureWidthPoints,
                                                    CaptureTiming timing) {
  const CaptureOverlapProbeResult unprobed{{true, true}, {}};
  if (totalHeightPt < 1 || tileHeightPt < 1 || 2 * tileHeightPt >= totalHeightPt) {
    co_return unprobed;
  }
  const double scrollable = static_cast<double>(totalHeightPt - tileHeightPt);
  std::array<std::int64_t, 2> positions{};
  for (std::size_t i = 0; i < positions.size(); ++i) {
    positions[i] = static_cast<std::int64_t>(
        std::round(overlapProbePositionFractions[i] * scrollable));
  }
  if (positions[0] == positions[1]) co_return unprobed;
  const std::int64_t snapshotWidth = std::min(targetPixelWidth, maximumBandSnapshotWidth);

  std::vector<PositionMeasurement> measurements;
  measurements.reserve(positions.size());
  std::exception_ptr failure;
  try {
    for (std::size_t i = 0; i < positions.size(); ++i) {
      PositionMeasurement* previous = i == 0 ? nullptr : &measurements.back();
      measurements.push_back(co_await measure(webView, positions[i], i == 0, captureWidthPoints,
                                              tileHeightPt, snapshotWidth, timing, previous));
    }
  } catch (...) {
    failure = std::current_exception();
  }
  std::optional<Clock::time_point> scrolledBack;
  if (!failure) {
    // The hidden restore and the scroll to the top, in that order, in one call; the last
    // position's bands are sampled while that scroll settles.
    co_await CaptureWebViewCalls::evaluateIgnoringFailure(
        webView, CapturePageScripts::hiddenRestoreThenScrollTo(0));
    scrolledBack = Clock::now();
    try {
      sampleBands(measurements.back());
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (failure) {
    // Undo what the probe scripts left in the page, even in a cancelled task.
    co_await CaptureWebViewCalls::evaluateIgnoringFailure(webView, CapturePageScripts::fullRestore, true);
    co_await CaptureWebViewCalls::evaluateIgnoringFailure(webView, CapturePageScripts::scrollTo(0), true);
    std::rethrow_exception(failure);
  }
  if (timing.scrollResetSettleSeconds > 0) {
    co_await CaptureWebViewCalls::sleepSince(*scrolledBack, timing.scrollResetSettleSeconds);
  }

  CaptureOverlapProbeResult result;
  result.followerIDs = CaptureViewportFollowerDetector::followerIDs(measurements[0].elements,
                                                                    measurements[1].elements);
  co_await CaptureWebViewCalls::evaluateIgnoringFailure(webView,
                              CapturePageScripts::markViewportFollowers(result.followerIDs));
  result.overlapDecision.top = CaptureBandComparator::isVisuallySame(
      measurements[0].top, measurements[1].top, CaptureBandComparator::colorThreshold);
  result.overlapDecision.bottom = CaptureBandComparator::isVisuallySame(
      measurements[0].bottom, measurements[1].bottom, CaptureBandComparator::colorThreshold);
  co_return result;
}

}  // namespace kvn::CaptureOverlapProbe

