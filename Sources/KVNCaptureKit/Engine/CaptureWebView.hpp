#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KVNCaptureKit/Images/Bitmap.hpp"
#include "KVNCaptureKit/Engine/CaptureSnapshotPixels.hpp"
#include "KVNCore/Records/KVNJSON.hpp"
#include "KVNPlatform/Tasks/Task.hpp"

namespace kvn {

// A rectangle in a web view's own coordinates: CSS points, origin at the top left of the
// visible area.
struct CaptureRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  bool operator==(const CaptureRect&) const = default;
};

// A script result as the web engine hands it back: absent (undefined, or a result the engine
// could not serialise to a value) or a JSON value, in which numbers and Booleans stay apart,
// null is the page's null, and objects have string keys.
using ScriptValue = std::optional<JSON>;

// The error of a web-engine call (a script that threw, a snapshot that could not be made).
class WebViewCallError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The operations the capture steps need of a web view. WebKitGTK implements them; tests use a
// substitute that serves viewport tiles cut from a generated page. Every call is made on the main
// thread; every completion is delivered exactly once, on any thread.
class CaptureWebView {
 public:
  virtual ~CaptureWebView() = default;

  // Runs `script` in the main frame inside the named content world and completes with its
  // result or a WebViewCallError.
  virtual void evaluateJavaScript(const std::string& script, const std::string& contentWorld,
                                  std::function<void(Outcome<ScriptValue>)> completion) = 0;

  // Snapshots `rect` of the visible area, scaled so that the image is `snapshotWidth` points
  // wide. The bitmap may hold more pixels than that (the display's scale); users read its own
  // size. Completes with the bitmap or a WebViewCallError.
  virtual void takeSnapshot(const CaptureRect& rect, double snapshotWidth,
                            std::function<void(Outcome<Bitmap>)> completion) = 0;

  // The same snapshot with the conversion of its pixels left to the caller, who may run it on a
  // worker thread; the pixels are those takeSnapshot would give. By default the bitmap is made
  // at once through takeSnapshot.
  virtual void takeSnapshotPixels(const CaptureRect& rect, double snapshotWidth,
                                  std::function<void(Outcome<CaptureSnapshotPixels>)> completion) {
    takeSnapshot(rect, snapshotWidth, [completion = std::move(completion)](Outcome<Bitmap> outcome) {
      if (outcome.error) {
        completion(Outcome<CaptureSnapshotPixels>::failure(outcome.error));
        return;
      }
      completion(Outcome<CaptureSnapshotPixels>::success(
          CaptureSnapshotPixels::converted(std::move(*outcome.value))));
    });
  }

  // Snapshots each of `rects` of the visible area, scaled so that each image is `snapshotWidth`
  // points wide, from the page as one moment shows it when the engine can (one snapshot cut
  // several ways gives what several snapshots of a page at rest give); completes with their
  // pixels as takeSnapshotPixels gives them, in the order of `rects`, or the first error. The
  // pixels of one call share what their main-thread step fetches. By default the snapshots are
  // taken one after another through takeSnapshot.
  virtual void takeSnapshots(
      std::vector<CaptureRect> rects, double snapshotWidth,
      std::function<void(Outcome<std::vector<CaptureSnapshotPixels>>)> completion);

  // The page's title and the URL shown, as the web view reports them now (empty when none).
  virtual std::string title() const = 0;
  virtual std::string url() const = 0;

  // The height of the web view's visible area in points as it is laid out now; 0 while it has
  // not been laid out (the live capture road then assumes a common viewport height).
  virtual double boundsHeight() const { return 0; }
};

}  // namespace kvn
