/*
 * Provides the default way to take several snapshots, as a chain in which each completion stores
 * its pixels and posts the next step to the main context. A shared record carries the chain's
 * state from step to step.
 */
#include "KVNCaptureKit/Engine/CaptureWebView.hpp"

#include <utility>

namespace kvn {

namespace {

using PixelsList = std::vector<CaptureSnapshotPixels>;

// The snapshots of CaptureWebView::takeSnapshots taken one after another.
struct SnapshotSeries {
  std::vector<CaptureRect> rects;
  double snapshotWidth = 0;
  PixelsList pixels;
  std::function<void(Outcome<PixelsList>)> completion;
};

void takeNext(CaptureWebView& webView, std::shared_ptr<SnapshotSeries> series) {
  // The number of pixels stored is also the index of the next rectangle, so an empty list succeeds
  // at once without a snapshot.
  if (series->pixels.size() == series->rects.size()) {
    series->completion(Outcome<PixelsList>::success(std::move(series->pixels)));
    return;
  }
  const CaptureRect rect = series->rects[series->pixels.size()];
  webView.takeSnapshot(
      rect, series->snapshotWidth, [&webView, series](Outcome<Bitmap> outcome) {
        // The first error ends the chain and drops the pixels taken so far.
        if (outcome.error) {
          series->completion(Outcome<PixelsList>::failure(outcome.error));
          return;
        }
        series->pixels.push_back(CaptureSnapshotPixels::converted(std::move(*outcome.value)));
        // Calls are made on the main thread; a completion may arrive elsewhere.
        postToMainContext([&webView, series] { takeNext(webView, series); });
      });
}

}  // namespace

void CaptureWebView::takeSnapshots(std::vector<CaptureRect> rects, double snapshotWidth,
                                   std::function<void(Outcome<PixelsList>)> completion) {
  auto series = std::make_shared<SnapshotSeries>();
  series->rects = std::move(rects);
  series->snapshotWidth = snapshotWidth;
  series->pixels.reserve(series->rects.size());
  series->completion = std::move(completion);
  takeNext(*this, std::move(series));
}

}  // namespace kvn
