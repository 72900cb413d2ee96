#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtkmm/window.h>

#include "KavennaApp/BrowseController/BrowseCaptureWindowSize.hpp"
#include "KavennaApp/Library/LibraryItemList.hpp"
#include "KVNCaptureKit/Egress/WebEgress.hpp"
#include "KVNCore/Records/CapturePageAppearance.hpp"
#include "KVNPlatform/Tasks/Cancellation.hpp"

namespace kvn {

class BrowseCaptureView;
class BrowseModel;
class HTTPAuthPromptCoordinator;
class LibraryViewModel;
class UserDefaults;

// The owner of the browse-and-capture window, where the user looks at a page in one live pane
// per width and confirms its capture. The application owns the one controller and sends every
// request to capture to its `open`.
//
// The window is built on first use with a browse model of its own, whose panes share a new
// ephemeral network session: cookies, caches and logins of one window never reach the next.
// While the window is open, `open` re-targets it. Closing the window cancels what it still runs
// and drops the window and its model; the next `open` builds new ones. Main thread only.
class BrowseCaptureWindowController {
 public:
  // A capture in flight that closing the window stops.
  class ActivePipeline {
   public:
    virtual ~ActivePipeline() = default;
    virtual void cancelActiveCapture() = 0;
  };

  // What the controller gives each new browse model besides the settings it reads; the
  // application leaves every field empty.
  struct Options {
    // The guarded egress of the window's network session; none uses the process's.
    std::shared_ptr<WebEgress> egress;
    // Answers the panes' HTTP authentication challenges; none uses the shared coordinator.
    HTTPAuthPromptCoordinator* coordinator = nullptr;
    // Makes web content follow an appearance; none acts on every web view of the process.
    std::function<void(CapturePageAppearance)> applyPageAppearance;
  };

  // Reads the capture width mode and page appearance from `defaults`, once per new window;
  // `defaults` must outlive the controller.
  explicit BrowseCaptureWindowController(UserDefaults& defaults);
  BrowseCaptureWindowController(UserDefaults& defaults, Options options);
  ~BrowseCaptureWindowController();
  BrowseCaptureWindowController(const BrowseCaptureWindowController&) = delete;
  BrowseCaptureWindowController& operator=(const BrowseCaptureWindowController&) = delete;

  // Returns at once, opening nothing, when the view model's write gate refuses (the view model
  // says why). Otherwise, on a new window: the page to capture is `initialURL` trimmed of white
  // space and line breaks at both ends (none when that leaves nothing), the address field shows
  // and the panes load `initialURL` as given, and `message` is shown. On the open window, the
  // window is brought forward and re-targeted the same way (no URL clears the page to capture
  // and leaves the page shown), except while a capture runs: then it only says that the target
  // cannot change now, and the URL and the message are dropped.
  void open(LibraryViewModel& viewModel, const std::optional<std::string>& initialURL,
            const std::optional<std::string>& message);

  // Brings the window, when there is one, to the front on the next turn of the main loop.
  // Called after a request that came from another program, so the window the request opened is
  // the one the user sees.
  void activateApplicationAndBringCaptureToFront();

  // Captures what the panes show. Does nothing yet; the window's capture button and Ctrl+S
  // reach it.
  void captureLivePanes(bool deleteOriginItemAfterSuccess);
  // Stops the running capture. Does nothing yet, since no capture runs.
  void cancelCapture();
  // The item the window was opened for, which the user may have deleted after its capture.
  // None for now: the window is not yet told which item it was opened for.
  LibraryItem originItemForDeletion() const;

  // Closes the window as the user does: cancels the capture task and the active pipelines,
  // stops the browse model's observations and drops the window and the model. Nothing happens
  // without a window. The application calls this at its shutdown.
  void closeWindow();

  // The window, its view and its browse model while the window exists.
  Gtk::Window* window() const { return window_.get(); }
  BrowseCaptureView* view() const { return view_.get(); }
  BrowseModel* browser() const { return browser_.get(); }
  // The page the window was last opened on; none for an empty window or without a window.
  std::optional<std::string> captureStartURL() const;

  // True while a capture task runs, with the task's cancellation and the pipelines whose
  // captures are in flight. The capture road sets them; closing the window cancels and clears
  // them.
  bool isCapturing() const { return isCapturing_; }
  void setIsCapturing(bool capturing) { isCapturing_ = capturing; }
  const std::shared_ptr<CancellationState>& captureTask() const { return captureTask_; }
  void setCaptureTask(std::shared_ptr<CancellationState> task) { captureTask_ = std::move(task); }
  const std::vector<std::shared_ptr<ActivePipeline>>& activePipelines() const {
    return activePipelines_;
  }
  void addActivePipeline(std::shared_ptr<ActivePipeline> pipeline) {
    activePipelines_.push_back(std::move(pipeline));
  }

 private:
  void buildWindow(const std::optional<std::string>& startURL);
  void fitWindowToWorkarea();
  BrowseCaptureWindowSize targetWorkarea() const;
  // Cancels and drops everything the window ran and showed; the widgets go on a later turn of
  // the main loop when `later` is true (the window is closing inside one of its own signals).
  void tearDown(bool later);

  UserDefaults& defaults_;
  Options options_;
  LibraryViewModel* viewModel_ = nullptr;
  std::unique_ptr<BrowseModel> browser_;
  std::unique_ptr<BrowseCaptureView> view_;
  std::unique_ptr<Gtk::Window> window_;
  bool isCapturing_ = false;
  std::shared_ptr<CancellationState> captureTask_;
  std::vector<std::shared_ptr<ActivePipeline>> activePipelines_;
  // The view's actions and the delayed bring-to-front hold this weakly; it goes with the
  // controller, after which they do nothing.
  std::shared_ptr<BrowseCaptureWindowController*> self_ =
      std::make_shared<BrowseCaptureWindowController*>(this);
};

}  // namespace kvn
