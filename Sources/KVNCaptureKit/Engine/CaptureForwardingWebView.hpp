#pragma once

#include <memory>
#include <utility>

#include "KVNCaptureKit/Engine/CaptureWebView.hpp"

namespace kvn {

// A web view that passes every call on to another, unchanged. Web views that watch or measure
// what the capture steps ask derive from it and override only the calls they look at, passing
// them on through this class.
class CaptureForwardingWebView : public CaptureWebView {
 public:
  explicit CaptureForwardingWebView(std::shared_ptr<CaptureWebView> inner)
      : inner_(std::move(inner)) {}

  void evaluateJavaScript(const std::string& script, const std::string& contentWorld,
                          std::function<void(Outcome<ScriptValue>)> completion) override {
    inner_->evaluateJavaScript(script, contentWorld, std::move(completion));
  }
  void takeSnapshot(const CaptureRect& rect, double snapshotWidth,
                    std::function<void(Outcome<Bitmap>)> completion) override {
    inner_->takeSnapshot(rect, snapshotWidth, std::move(completion));
  }
  void takeSnapshotPixels(const CaptureRect& rect, double snapshotWidth,
                          std::function<void(Outcome<CaptureSnapshotPixels>)> completion) override {
    inner_->takeSnapshotPixels(rect, snapshotWidth, std::move(completion));
  }
  void takeSnapshots(
      std::vector<CaptureRect> rects, double snapshotWidth,
      std::function<void(Outcome<std::vector<CaptureSnapshotPixels>>)> completion) override {
    inner_->takeSnapshots(std::move(rects), snapshotWidth, std::move(completion));
  }
  std::string title() const override { return inner_->title(); }
  std::string url() const override { return inner_->url(); }
  double boundsHeight() const override { return inner_->boundsHeight(); }

 protected:
  CaptureWebView& inner() const { return *inner_; }

 private:
  std::shared_ptr<CaptureWebView> inner_;
};

}  // namespace kvn
