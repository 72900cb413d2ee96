#include "KVNCaptureKit/Engine/CaptureWebView.hpp"

#include <utility>

namespace kvn {

namespace {

// The snapshots of CaptureWebView::takeSnapshots taken one after another.
struct SnapshotSeries {
  std::vector<CaptureRect> rects;
  double snapshotWidth = 0;
  std::vector<Bitmap> images;
  std::function<void(Outcome<std::vector<Bitmap>>)> completion;
};

void takeNext(CaptureWebView& webView, std::shared_ptr<SnapshotSeries> series) {
  if (series->images.size() == series->rects.size()) {
    series->completion(Outcome<std::vector<Bitmap>>::success(std::move(series->images)));
    return;
  }
  const CaptureRect rect = series->rects[series->images.size()];
  webView.takeSnapshot(rect, series->snapshotWidth,
                       [&webView, series](Outcome<Bitmap> outcome) mutable {
                         if (outcome.error) {
                           series->completion(Outcome<std::vector<Bitmap>>::failure(outcome.error));
                           return;
                         }
                         series->images.push_back(std::move(*outcome.value));
                         // Calls are made on the main thread; a completion may arrive elsewhere.
                         postToMainContext([&webView, series] { takeNext(webView, series); });
                       });
}

}  // namespace

void CaptureWebView::takeSnapshots(std::vector<CaptureRect> rects, double snapshotWidth,
                                   std::function<void(Outcome<std::vector<Bitmap>>)> completion) {
  auto series = std::make_shared<SnapshotSeries>();
  series->rects = std::move(rects);
  series->snapshotWidth = snapshotWidth;
  series->images.reserve(series->rects.size());
  series->completion = std::move(completion);
  takeNext(*this, std::move(series));
}

}  // namespace kvn
