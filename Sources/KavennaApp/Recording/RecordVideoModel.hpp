#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <sigc++/sigc++.h>

#include "KavennaApp/Browse/BrowseModel.hpp"
#include "KVNCaptureKit/Egress/WebEgress.hpp"
#include "KVNCaptureKit/Video/ScrollVideoRecorder.hpp"
#include "KVNCore/Records/CaptureWidths.hpp"
#include "KVNCore/Records/VideoRecordSettings.hpp"
#include "KVNCore/URL/CaptureNavigationScope.hpp"
#include "KVNPlatform/Tasks/Task.hpp"
#include "KVNPlatform/WebKit/WebKitBrowsePane.hpp"
#include "KVNPlatform/WebKit/WebKitEphemeralSession.hpp"

namespace kvn {

// The page state of the recording window: one live web view of its own, the guarded loading of
// pages into it, the tracking of the URL it shows, the recording width and scroll motion, and
// the motion preview. The window controller runs the recording on it.
//
// The web view comes from the browse window's pane factory (WebKitBrowsePane::make): a new
// ephemeral network session routed through the guarded egress, no pop-up windows, no files, no
// script dialogs, authentication only through the given handler. Nothing loads before the
// network guard of the page's navigation scope is installed; navigations outside the scope are
// refused.
//
// Every page script runs in the script world "Kavenna.VideoControls" under the same time limit
// as the recorder's page calls, so a page that hangs its main thread costs a preview at most
// that long per step and never leaves it running.
//
// Main thread only. Changes are announced with signalChanged.
class RecordVideoModel {
 public:
  static constexpr const char* scriptWorld = "Kavenna.VideoControls";

  struct Configuration {
    std::string initialURL;
    CapturePageAppearance pageAppearance = CapturePageAppearance::system;
    // The motion the fields start with (its width and viewport height are not used).
    VideoRecordSettings motion = VideoRecordSettings::fallback;
    // The configured capture widths: the width choices and their viewport heights.
    CaptureWidths widths;
    // The guarded egress; none uses the process's.
    std::shared_ptr<WebEgress> egress;
    // Answers the page's Basic and Digest challenges; none cancels every challenge.
    BrowseModel::AuthenticationHandler authenticate;
    // Makes web content follow an appearance; none: CapturePageAppearancePolicy::apply.
    std::function<void(CapturePageAppearance)> applyPageAppearance;
    // The limit of every page script.
    std::chrono::milliseconds scriptLimit = ScrollVideoRecorder::defaultWatchdog;
  };

  explicit RecordVideoModel(Configuration configuration);
  ~RecordVideoModel();
  RecordVideoModel(const RecordVideoModel&) = delete;
  RecordVideoModel& operator=(const RecordVideoModel&) = delete;

  sigc::signal<void()>& signalChanged() { return changed_; }

  WebKitBrowsePane& pane() { return *pane_; }
  const std::string& initialURL() const { return configuration_.initialURL; }
  const CaptureWidths& widths() const { return configuration_.widths; }

  // ---- Published state ----
  const std::string& urlText() const { return urlText_; }
  const std::string& currentURLText() const { return currentURLText_; }
  bool isBusy() const { return isBusy_; }
  bool isPreviewing() const { return isPreviewing_; }
  double progress() const { return progress_; }
  const std::optional<std::string>& statusMessage() const { return statusMessage_; }
  CapturePageAppearance pageAppearance() const { return pageAppearance_; }
  bool isNetworkGuardReady() const { return isNetworkGuardReady_; }
  bool reloadBeforeRecord() const { return reloadBeforeRecord_; }
  std::int64_t widthPoints() const { return widthPoints_; }
  std::int64_t viewportHeight() const { return viewportHeight_; }
  double initialHold() const { return initialHold_; }
  std::int64_t scrollStep() const { return scrollStep_; }
  double dwell() const { return dwell_; }
  double endHold() const { return endHold_; }
  std::int64_t fps() const { return fps_; }

  void setURLText(std::string text);
  void setBusy(bool busy);
  void setProgress(double progress);
  void setStatusMessage(std::optional<std::string> message);
  void setReloadBeforeRecord(bool on);
  void setInitialHold(double seconds);
  void setScrollStep(std::int64_t points);
  void setDwell(double seconds);
  void setEndHold(double seconds);
  void setFps(std::int64_t fps);

  // The width and the viewport height of the first width class configured to it (the PC
  // class's when none is); schedules a layout refresh.
  void setWidthPoints(std::int64_t points);
  void setPageAppearance(CapturePageAppearance appearance);

  // ---- Pages ----

  // Trims the text, puts "https://" in front of one without "://", and loads it behind a newly
  // installed network guard of its scope. An empty text, one that is no URL or one the host
  // policy refuses does nothing.
  void load(const std::string& text);
  void goBack();
  void goForward();
  void reload();
  void refreshCurrentURLFromWebView();
  void scheduleLayoutRefresh();
  void cancelLayoutRefresh();
  Task<void> refreshLayoutNow();

  // The motion fields as a clamped record.
  VideoRecordSettings settings() const;
  bool isOnItemPage() const;
  bool canRecordCurrentPage() const;
  // Why the page's web process ended (it took more memory than it may, or crashed), until the
  // page loads again; none while it runs. A recording cannot start meanwhile.
  std::optional<std::string> pageProcessEndReason() const;
  // The warning shown while the page is not the item's page.
  std::optional<std::string> differentURLWarningText() const;

  // Reloads the page and waits until it has loaded, `timeout` seconds at most.
  Task<void> reloadAndWait(double timeout);
  // Plays the motion on the page without recording; returns at once when a preview or a
  // recording runs.
  Task<void> previewMotion();

  // The script's value in the controls' world, none for a failure or a time-out.
  Task<WebKitScriptResult> evaluatePageScript(std::string script);
  // The script's value as a whole number from 0 to 200,000; none for anything else.
  Task<std::optional<std::int64_t>> intFromJS(std::string script);

  // Stops everything on the web view; called when the window closes.
  void invalidateWebView();

 private:
  static Task<void> runGuardedLoad(std::weak_ptr<RecordVideoModel*> weak, CaptureNavigationScope scope,
                                   std::string url, std::uint64_t token);
  static Task<void> runLayoutRefresh(std::weak_ptr<RecordVideoModel*> weak, std::uint64_t token,
                                     std::string notedURL);
  bool decideNavigation(const WebKitNavigationRequest& request) const;
  // Ends the page's work when its web process ended: the status says why.
  void handlePageProcessEnd(WebKitProcessTermination reason);
  void announce() { changed_.emit(); }

  Configuration configuration_;
  std::shared_ptr<RecordVideoModel*> self_ = std::make_shared<RecordVideoModel*>(this);
  std::shared_ptr<WebEgress> egress_;
  WebKitEphemeralSession session_;
  std::unique_ptr<WebKitBrowsePane> pane_;

  std::string urlText_;
  std::string currentURLText_;
  bool isBusy_ = false;
  bool isPreviewing_ = false;
  double progress_ = 0;
  std::optional<std::string> statusMessage_;
  CapturePageAppearance pageAppearance_;
  CaptureNavigationScope navigationScope_{std::nullopt};
  bool isNetworkGuardReady_ = false;
  std::shared_ptr<CancellationState> guardedLoadTask_;
  std::uint64_t guardedLoadToken_ = 0;
  std::shared_ptr<CancellationState> layoutRefreshTask_;
  std::uint64_t layoutRefreshToken_ = 0;
  std::uint64_t nextToken_ = 0;
  bool reloadBeforeRecord_ = true;
  std::int64_t widthPoints_ = 0;
  std::int64_t viewportHeight_ = 0;
  double initialHold_ = 0;
  std::int64_t scrollStep_ = 0;
  double dwell_ = 0;
  double endHold_ = 0;
  std::int64_t fps_ = 0;
  bool invalidated_ = false;
  std::optional<WebKitProcessTermination> pageProcessEnd_;
  sigc::signal<void()> changed_;
};

}  // namespace kvn
