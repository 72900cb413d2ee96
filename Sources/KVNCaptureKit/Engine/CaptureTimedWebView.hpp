#pragma once

#include <memory>

#include "KVNCaptureKit/Engine/CapturePhaseTimes.hpp"
#include "KVNCaptureKit/Engine/CaptureForwardingWebView.hpp"

namespace kvn {

// A web view that passes every call on to another and adds the time each script and snapshot
// took, from the call to its completion, to a capture's phase times. The capture roads put it
// around the web view they capture. Completions are expected on the main thread, where WebKitGTK
// and the test substitute deliver them, and where the times are read.
class CaptureTimedWebView : public CaptureForwardingWebView {
 public:
  CaptureTimedWebView(std::shared_ptr<CaptureWebView> inner,
                      std::shared_ptr<CapturePhaseTimes> times);

  void evaluateJavaScript(const std::string& script, const std::string& contentWorld,
                          std::function<void(Outcome<ScriptValue>)> completion) override;
  void takeSnapshot(const CaptureRect& rect, double snapshotWidth,
                    std::function<void(Outcome<Bitmap>)> completion) override;
  void takeSnapshotPixels(const CaptureRect& rect, double snapshotWidth,
                          std::function<void(Outcome<CaptureSnapshotPixels>)> completion) override;
  // Counts one snapshot for each rectangle.
  void takeSnapshots(
      std::vector<CaptureRect> rects, double snapshotWidth,
      std::function<void(Outcome<std::vector<CaptureSnapshotPixels>>)> completion) override;

 private:
  std::shared_ptr<CapturePhaseTimes> times_;
};

}  // namespace kvn
