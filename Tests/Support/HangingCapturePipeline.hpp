#pragma once

#include <chrono>
#include <memory>

#include "KavennaApp/BrowseController/BrowseCaptureWindowController.hpp"
#include "KVNPlatform/Tasks/Task.hpp"

namespace kvn::test {

// A capture that never ends by itself: it returns a failed "render-error" attempt once it is
// cancelled, as the engine's pipeline does. Records what it was asked.
struct HangingPipeline : BrowseCaptureWindowController::ActivePipeline {
  int cancels = 0;
  bool started = false;

  Task<CaptureAttempt> captureLive(std::shared_ptr<CaptureWebView>, ResponsiveWidth, bool,
                                   CaptureSettings) override {
    return hang(this);
  }
  void cancelActiveCapture() override { ++cancels; }

  static Task<CaptureAttempt> hang(HangingPipeline* self) {
    self->started = true;
    while (self->cancels == 0) {
      Task<void> waiting = sleepFor(std::chrono::milliseconds(20));
      co_await std::move(waiting);
    }
    co_return CaptureAttempt{.status = CaptureStatus::failed,
                             .failureReason = FailureReason::renderError};
  }
};

}  // namespace kvn::test
