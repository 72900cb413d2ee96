#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "KavennaApp/Browse/BrowseModel.hpp"
#include "KavennaApp/BrowseController/BrowseCaptureWindowController.hpp"
#include "KVNCaptureKit/Engine/CaptureSettings.hpp"
#include "KVNPlatform/Tasks/Cancellation.hpp"

namespace kvn {

// What one capture task holds from the press to its end. The task keeps the browse model and
// its panes alive even when the window closes meanwhile; the controller it reaches only while
// the controller exists, and the view model only through the controller, which goes first.
struct BrowseCaptureWindowController::CaptureRun {
  std::weak_ptr<BrowseCaptureWindowController*> controller;
  std::shared_ptr<BrowseModel> browser;
  LibraryViewModel* viewModel = nullptr;
  // The page being captured: where the capture is stored, whatever the panes do meanwhile.
  std::string captureURL;
  bool deleteOriginItemAfterSuccess = false;
  CaptureSettings settings;
  bool parallelWidthCapture = true;
  std::uint64_t physicalMemory = 0;
  std::shared_ptr<CancellationState> cancellation;
  // Each pane's load count at the press.
  std::array<std::uint64_t, 3> loadStartsAtPress{};
  // Pipeline runs that have returned, retries not counted.
  std::int64_t completedRuns = 0;

  // The controller while it exists; none once it is gone.
  BrowseCaptureWindowController* owner() const {
    const auto self = controller.lock();
    return self ? *self : nullptr;
  }
  // The browse model's busy state ends: not busy, scroll synchronisation on, phase idle.
  void resetBrowser() const;
};

}  // namespace kvn
