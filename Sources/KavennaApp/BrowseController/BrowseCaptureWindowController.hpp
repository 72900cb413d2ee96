#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtkmm/window.h>

#include "KavennaApp/BrowseController/BrowseCaptureWindowSize.hpp"
#include "KavennaApp/Library/LibraryItemList.hpp"
#include "KVNCaptureKit/Egress/WebEgress.hpp"
#include "KVNCaptureKit/Engine/CapturePhaseTimes.hpp"
#include "KVNCaptureKit/Engine/CaptureSettings.hpp"
#include "KVNCaptureKit/Engine/CaptureWebView.hpp"
#include "KVNCore/Records/CaptureAdjustments.hpp"
#include "KVNCore/Records/CaptureAttempt.hpp"
#include "KVNCore/Records/CapturePageAppearance.hpp"
#include "KVNCore/Records/ResponsiveWidth.hpp"
#include "KVNPlatform/Sound/SystemSound.hpp"
#include "KVNPlatform/Tasks/Cancellation.hpp"
#include "KVNPlatform/Tasks/Task.hpp"

namespace kvn {

class BrowseCaptureView;
class BrowseModel;
class HTTPAuthPromptCoordinator;
class LibraryViewModel;
class UserDefaults;
class WebKitView;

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
  // One width's capture of the page a pane shows: a capture pipeline, used for one capture and
  // dropped. Cancelling ends a capture in flight at once with a failed "render-error" attempt.
  class ActivePipeline {
   public:
    virtual ~ActivePipeline() = default;
    virtual Task<CaptureAttempt> captureLive(std::shared_ptr<CaptureWebView> webView,
                                             ResponsiveWidth width, bool fetchMeta,
                                             CaptureSettings settings) = 0;
    virtual void cancelActiveCapture() = 0;
    // Where the time of the latest capture went; zeros when the pipeline does not say.
    virtual CapturePhaseTimes phaseTimes() const { return {}; }
  };
  // Makes the pipeline of one capture for pages shown in `appearance`.
  using PipelineFactory =
      std::function<std::shared_ptr<ActivePipeline>(CapturePageAppearance appearance)>;
  // The capture engine's pipeline (CapturePipeline), which the application uses.
  static std::shared_ptr<ActivePipeline> makeEnginePipeline(CapturePageAppearance appearance);

  // What the controller gives each new browse model and capture besides the settings it reads;
  // the application leaves every field empty.
  struct Options {
    // The guarded egress of the window's network session; none uses the process's.
    std::shared_ptr<WebEgress> egress;
    // Answers the panes' HTTP authentication challenges; none uses the shared coordinator.
    HTTPAuthPromptCoordinator* coordinator = nullptr;
    // Makes web content follow an appearance; none acts on every web view of the process.
    std::function<void(CapturePageAppearance)> applyPageAppearance;
    // Makes capture pipelines; none makes CapturePipeline objects.
    PipelineFactory makePipeline;
    // The memory that parallel captures share a part of, in bytes; none reads the machine's
    // (physicalMemoryBytes).
    std::function<std::uint64_t()> physicalMemory;
    // Plays the outcome of a capture; none stays silent.
    std::shared_ptr<SystemSoundPlayer> sounds;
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

  // Captures every shown pane as it is now into one new generation of the page's item (the
  // capture road, BrowseCaptureRoad.cpp, and its saving, BrowseCaptureSaving.cpp). Does nothing
  // while a capture runs, without a window, or when the write gate refuses (the view model says
  // why). With `deleteOriginItemAfterSuccess`, the item the window was opened for is deleted
  // after a successful capture of another page, when it has never been captured successfully.
  void captureLivePanes(bool deleteOriginItemAfterSuccess);
  // Stops the running capture: nothing of it is stored, and the window says so.
  void cancelCapture();
  // The loaded item of the page the window was opened for; none for an empty window or a page
  // that is not in the library.
  LibraryItem originItem() const;
  // The item of the page the window was opened for, when it has no successful generation; the
  // window offers to delete it after capturing another page. None otherwise.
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
  // captures are in flight; closing the window cancels and clears them.
  bool isCapturing() const { return isCapturing_; }
  const std::shared_ptr<CancellationState>& captureTask() const { return captureTask_; }
  const std::vector<std::shared_ptr<ActivePipeline>>& activePipelines() const {
    return activePipelines_;
  }

 private:
  // The page-height script, run in the page's own script world.
  static constexpr const char* pageHeightScript =
      "return Math.max(document.body ? document.body.scrollHeight : 0, "
      "document.documentElement ? document.documentElement.scrollHeight : 0);";

  // One pane a capture takes.
  struct PaneCaptureTarget {
    std::shared_ptr<WebKitView> webView;
    std::size_t paneIndex = 0;
    ResponsiveWidth width = ResponsiveWidth::pc;
    // The PC capture also gathers the title, Open Graph data, favicon and body text.
    bool fetchMeta = false;
    // The peak memory this pane's capture is expected to need.
    std::uint64_t estimatedBytes = 0;
    // The pane's load count when the capture started; another load meanwhile is a new page.
    std::uint64_t loadStartsAtPress = 0;
  };
  using Attempts = std::map<ResponsiveWidth, CaptureAttempt>;

  void buildWindow(const std::optional<std::string>& startURL);
  void fitWindowToWorkarea();
  BrowseCaptureWindowSize targetWorkarea() const;
  // Cancels and drops everything the window ran and showed; the widgets go on a later turn of
  // the main loop when `later` is true (the window is closing inside one of its own signals).
  void tearDown(bool later);

  // ---- The capture road (BrowseCaptureRoad.cpp) ----
  struct CaptureRun;
  static Task<bool> runCapture(std::shared_ptr<CaptureRun> run);
  static Task<std::vector<PaneCaptureTarget>> captureTargets(std::shared_ptr<CaptureRun> run);
  static Task<std::int64_t> measurePageHeight(std::shared_ptr<WebKitView> webView,
                                              std::int64_t fallback);
  static Task<Attempts> capture(std::shared_ptr<CaptureRun> run,
                                std::vector<PaneCaptureTarget> targets);
  static Task<void> captureBatch(std::shared_ptr<CaptureRun> run,
                                 std::vector<PaneCaptureTarget> batch,
                                 std::shared_ptr<Attempts> attempts, bool retrying,
                                 std::int64_t total);
  std::shared_ptr<ActivePipeline> makePipeline(CapturePageAppearance appearance) const;
  void play(SystemSound sound) const;
  // Ends a capture task: clears the busy state and closes the window when asked.
  void finishCapture(const std::shared_ptr<CaptureRun>& run, bool close);

  // ---- Saving (BrowseCaptureSaving.cpp) ----
  static Task<bool> save(std::shared_ptr<CaptureRun> run, std::vector<PaneCaptureTarget> targets,
                         Attempts attempts, CaptureAdjustments adjustments);
  static bool isSameCapturePage(const std::string& expected, BrowseModel& browser,
                                const PaneCaptureTarget& target);
  static void reportNavigationDuringCapture(CaptureRun& run);
  static std::optional<std::filesystem::path> previousSuccessfulImageURL(
      const std::string& urlString, const LibraryViewModel& viewModel);
  void deleteOriginItemIfStillEligible(const std::string& capturedItemID);

  UserDefaults& defaults_;
  Options options_;
  LibraryViewModel* viewModel_ = nullptr;
  std::shared_ptr<BrowseModel> browser_;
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
