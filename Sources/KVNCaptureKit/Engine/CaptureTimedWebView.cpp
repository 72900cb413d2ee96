/*
 * Measures each script and snapshot call by wrapping its completion: the start time is stored in
 * the wrapper, which adds the elapsed time and the call count before passing the outcome on.
 * Failed calls are counted like successful ones. The totals are plain additions without a lock, so
 * completions must arrive on the thread that reads them.
 */
#include "KVNCaptureKit/Engine/CaptureTimedWebView.hpp"

#include <chrono>
#include <utility>

namespace kvn {

namespace {

using Clock = std::chrono::steady_clock;

// The steady clock never goes back, so a change of the system time cannot distort a duration.
double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

CaptureTimedWebView::CaptureTimedWebView(std::shared_ptr<CaptureWebView> inner,
                                         std::shared_ptr<CapturePhaseTimes> times)
    : CaptureForwardingWebView(std::move(inner)), times_(std::move(times)) {}

void CaptureTimedWebView::evaluateJavaScript(const std::string& script,
                                             const std::string& contentWorld,
                                             std::function<void(Outcome<ScriptValue>)> completion) {
  // The qualified name calls the base class's forwarding; an unqualified call would come back to
  // this override. The wrapper holds the shared times instead of this object, so it can still run
  // after the object is gone.
  CaptureForwardingWebView::evaluateJavaScript(
      script, contentWorld,
      [times = times_, start = Clock::now(),
       completion = std::move(completion)](Outcome<ScriptValue> outcome) {
        // Added before the completion runs, so that code started by it already sees this call in
        // the totals.
        times->scriptSeconds += secondsSince(start);
        ++times->scriptCalls;
        completion(std::move(outcome));
      });
}

void CaptureTimedWebView::takeSnapshot(const CaptureRect& rect, double snapshotWidth,
                                       std::function<void(Outcome<Bitmap>)> completion) {
  CaptureForwardingWebView::takeSnapshot(rect, snapshotWidth,
                       [times = times_, start = Clock::now(),
                        completion = std::move(completion)](Outcome<Bitmap> outcome) {
                         times->snapshotSeconds += secondsSince(start);
                         ++times->snapshotCalls;
                         completion(std::move(outcome));
                       });
}

void CaptureTimedWebView::takeSnapshotPixels(
    const CaptureRect& rect, double snapshotWidth,
    std::function<void(Outcome<CaptureSnapshotPixels>)> completion) {
  // The time ends when the pixels are handed over; whatever the caller does with them afterwards
  // is not included.
  CaptureForwardingWebView::takeSnapshotPixels(rect, snapshotWidth,
                             [times = times_, start = Clock::now(),
                              completion = std::move(completion)](Outcome<CaptureSnapshotPixels> outcome) {
                               times->snapshotSeconds += secondsSince(start);
                               ++times->snapshotCalls;
                               completion(std::move(outcome));
                             });
}

void CaptureTimedWebView::takeSnapshots(
    std::vector<CaptureRect> rects, double snapshotWidth,
    std::function<void(Outcome<std::vector<CaptureSnapshotPixels>>)> completion) {
  // Read before the list is moved into the call, as the wrapper can no longer ask it for its size.
  const auto count = static_cast<std::int64_t>(rects.size());
  CaptureForwardingWebView::takeSnapshots(std::move(rects), snapshotWidth,
                        [times = times_, start = Clock::now(), count, completion = std::move(completion)](
                            Outcome<std::vector<CaptureSnapshotPixels>> outcome) {
                          // The elapsed time is added once for the whole group: three rectangles
                          // add three calls but a single duration.
                          times->snapshotSeconds += secondsSince(start);
                          times->snapshotCalls += count;
                          completion(std::move(outcome));
                        });
}

}  // namespace kvn
