#pragma once

#include <memory>
#include <optional>
#include <string>

#include "KVNCaptureKit/Images/Bitmap.hpp"
#include "KVNCaptureKit/Engine/CaptureWebView.hpp"
#include "KVNPlatform/WebKit/WebKitView.hpp"

namespace kvn {

// The capture steps' web view (CaptureWebView) over a WebKitGTK web view: scripts run in the
// named script world, script results arrive as JSON (undefined as absent), and snapshots are
// cut from WebKit's snapshot of the visible area.
//
// Snapshots: WebKit snapshots only the whole visible area, at the view's own resolution (its
// size in device pixels, which is the CSS size times the page zoom of a hidden view rendered at
// a higher scale). The requested rectangle, in CSS points, is cut from it and the cut-out is
// made `snapshotWidth` points wide at the display's scale (device pixels per widget pixel, 1 on
// most displays). When the view already renders at that width (render scale equal to the
// output scale) nothing is resampled; a sharper rendering is reduced with an area filter; a
// coarser one is enlarged, which the capture roads avoid by rendering at the output scale.
//
// Errors of the engine arrive as WebViewCallError. Main thread only.
class WebKitCaptureWebView : public CaptureWebView {
 public:
  explicit WebKitCaptureWebView(std::shared_ptr<WebKitView> view);

  void evaluateJavaScript(const std::string& script, const std::string& contentWorld,
                          std::function<void(Outcome<ScriptValue>)> completion) override;
  void takeSnapshot(const CaptureRect& rect, double snapshotWidth,
                    std::function<void(Outcome<Bitmap>)> completion) override;
  // The snapshot's pixels as WebKit handed them over, cut and converted only when the caller
  // asks (on any thread): the main thread only receives them.
  void takeSnapshotPixels(const CaptureRect& rect, double snapshotWidth,
                          std::function<void(Outcome<CaptureSnapshotPixels>)> completion) override;
  // One snapshot of the visible area, copied out of WebKit's texture by the first of the
  // pixels to be fetched and cut once for each rectangle.
  void takeSnapshots(
      std::vector<CaptureRect> rects, double snapshotWidth,
      std::function<void(Outcome<std::vector<CaptureSnapshotPixels>>)> completion) override;
  std::string title() const override;
  std::string url() const override;
  double boundsHeight() const override;

  WebKitView& view() const { return *view_; }
  const std::shared_ptr<WebKitView>& sharedView() const { return view_; }

  // The largest bitmap a snapshot may become, in bytes: a viewport of 3,840 × 2,160 points at
  // scale 2 holds 133 million bytes; twice that leaves room for a larger view and refuses a
  // rectangle that asks for an absurd width.
  static constexpr std::int64_t maximumSnapshotBytes = 300'000'000;

  // The cut-out of `rect` (CSS points) from a snapshot, `snapshotWidth` points wide at the
  // snapshot's display scale; none when the rectangle lies outside the snapshot, a size is not
  // positive or finite, or the bitmap would exceed maximumSnapshotBytes.
  static std::optional<Bitmap> cut(const WebKitSnapshot& snapshot, const CaptureRect& rect,
                                   double snapshotWidth);

 private:
  std::shared_ptr<WebKitView> view_;
};

}  // namespace kvn
