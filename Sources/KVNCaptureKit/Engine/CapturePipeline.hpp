#pragma once

#include <array>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KVNCaptureKit/Engine/CaptureHiddenWebViewHost.hpp"
#include "KVNCaptureKit/Engine/CapturePhaseTimes.hpp"
#include "KVNCaptureKit/Engine/CaptureSettings.hpp"
#include "KVNCaptureKit/Engine/CaptureTiming.hpp"
#include "KVNCaptureKit/Engine/CaptureWebView.hpp"
#include "KVNCaptureKit/Engine/PageMetaResult.hpp"
#include "KVNCore/Records/CaptureAttempt.hpp"
#include "KVNCore/URL/CaptureNavigationScope.hpp"
#include "KVNCore/Records/CapturePageAppearance.hpp"
#include "KVNCore/Records/FailureReason.hpp"
#include "KVNCore/Records/ResponsiveWidth.hpp"
#include "KVNPlatform/Tasks/Task.hpp"

namespace kvn {

// Turns one web page into one CaptureAttempt at one width, either the page a caller's web view
// already shows (the live road) or a page it loads itself from a URL into a hidden web view (the
// URL-driven road). Each capture is given the user's CaptureSettings when it starts and keeps
// them to its end. Lives on the main thread only and runs at most one capture at a time; several
// pipelines may run at once, each on its own web view. Every task it starts holds it weakly, so a
// pipeline may be destroyed at any time; a capture in progress then ends as a failed attempt.
class CapturePipeline {
 public:
  // ---- Constants ----
  // The absolute ceiling of a captured page height in points, whatever the user chose: beyond it
  // a page is an endless page, not a document.
  static constexpr double hardMaxPageHeight = 200000;
  // The point width of an idle pipeline (the PC width's built-in value).
  static constexpr double captureWidth = 1280;
  // How long the URL road waits for a page to load.
  static constexpr double pageTimeoutSeconds = 30;
  // How long the URL road waits for all images after revealing lazy content.
  static constexpr double imageLoadTimeoutSeconds = 5;
  // The wait after each reveal scroll step of the URL road.
  static constexpr double revealScrollStepDelaySeconds = 0.4;
  // The most reveal scroll steps; bounds the reveal on endlessly growing pages.
  static constexpr int maxRevealScrollSteps = 50;
  // The base of the whole capture's time limit, enough for a page of the default height limit.
  static constexpr double overallTimeoutSeconds = 90;
  // The wait after switching animations off on the URL road.
  static constexpr double settleDelaySeconds = 1.5;
  // Where in the viewport the overlap probe compares bands, as fractions of its height.
  static constexpr std::array<double, 2> overlapProbePositionFractions{0.35, 0.7};
  // The page URL of the metadata step when the web view reports none: a placeholder on the
  // loopback host, which no page address ever resolves against to anything reachable.
  static constexpr const char* fallbackPageURL = "https://localhost/";
  // The largest page image in square points (width × height) and in pixels: about 360 MB of
  // RGBA, the most a capture may hold in memory at once.
  static constexpr double maximumCanvasArea = 90'000'000;
  // The live road's first wait for the page's images, and how often it asks.
  static constexpr double liveImageWaitSeconds = 2;
  static constexpr double liveImagePollSeconds = 0.3;
  // The viewport height the live road assumes for a web view that is not laid out yet, and the
  // smallest height it takes from a web view.
  static constexpr double defaultViewportHeight = 900;
  static constexpr double minimumViewportHeight = 50;
  // The height of the hidden web view before the road sizes it to the width's viewport.
  static constexpr double hiddenWebViewInitialHeight = 800;

  // Downloads the bytes of a page resource (the Open Graph image or the favicon) from an optional
  // URL; none on any failure. Never throws. The function must not be a coroutine lambda with
  // captures: its task outlives the call.
  using MetaResourceDownload =
      std::function<Task<std::optional<std::vector<std::uint8_t>>>(std::optional<std::string>)>;

  // The waits and limits a pipeline uses. The defaults are the capture's own values; tests
  // shorten them.
  struct Waits {
    CaptureTiming timing{};
    double liveImageWaitSeconds = CapturePipeline::liveImageWaitSeconds;
    double liveImagePollSeconds = CapturePipeline::liveImagePollSeconds;
    double pageTimeoutSeconds = CapturePipeline::pageTimeoutSeconds;
    // Replaces the road's own time limit when set.
    std::optional<double> watchdogSeconds{};
  };

  // `hiddenWebViewHost` serves the URL road (none: one from the process-wide factory, by default
  // a WebKitGTK hidden web view with its own ephemeral network session that answers
  // authentication from the credential cache); without an appearance each capture takes the
  // one of its settings.
  CapturePipeline(std::shared_ptr<CaptureHiddenWebViewHost> hiddenWebViewHost,
                  std::optional<CapturePageAppearance> pageAppearance);
  ~CapturePipeline();
  CapturePipeline(const CapturePipeline&) = delete;
  CapturePipeline& operator=(const CapturePipeline&) = delete;

  // Where pipelines created without a host get theirs (none restores the WebKitGTK one).
  using HiddenWebViewHostFactory = std::function<std::shared_ptr<CaptureHiddenWebViewHost>()>;
  static void setDefaultHiddenWebViewHostFactory(HiddenWebViewHostFactory factory);

  // Where pipelines created from now on download page resources (none restores
  // MetaResourceDownloader::download, the guarded downloader).
  static void setDefaultMetaResourceDownload(MetaResourceDownload download);

  // Captures the page the caller's web view shows at `width` with `settings` and returns the
  // attempt. Never fails: busy, the time limit, cancellation and every step error give a failed
  // attempt. The web view's scroll position and styles are put back; the web view must stay
  // alive until the task ends.
  Task<CaptureAttempt> captureLive(std::shared_ptr<CaptureWebView> webView, ResponsiveWidth width,
                                   bool fetchMeta, CaptureSettings settings);

  // Loads `urlString` into the pipeline's own hidden web view and captures it with `settings`.
  // Throws only CaptureInputError, and only before anything starts; afterwards behaves like
  // captureLive.
  Task<CaptureAttempt> capture(std::string urlString, ResponsiveWidth width, bool fetchMeta,
                               CaptureSettings settings);

  // Ends the capture in progress at once with a failed "render-error" attempt; nothing when idle.
  void cancelActiveCapture();

  // Prepares the URL road's hidden web view for a capture at `width` with `settings` ahead of
  // time (CaptureHiddenWebViewHost::prepareWebView), so that the capture finds the web engine
  // running instead of starting it. Nothing while a capture runs.
  void prepareHiddenWebView(ResponsiveWidth width, const CaptureSettings& settings);
  // Whether a prepared hidden web view is ready for the next URL-road capture.
  bool hasPreparedHiddenWebView() const;
  // When set, a URL-road capture that ends has the next hidden web view prepared once the main
  // loop is idle, for the width and settings of the capture that ended.
  bool keepsHiddenWebViewPrepared = false;

  // A failed attempt with `reason`, carrying the hidden web view's title and URL when there is one.
  CaptureAttempt makeFailedAttempt(FailureReason reason) const;

  // Delivers `attempt` to the waiting caller; only the first call of a capture counts.
  void finishCapture(CaptureAttempt attempt);

  // The page height to capture for a measured content height, at the width and with the
  // page-height limit of the capture in progress.
  double targetPageHeight(double contentHeight) const;
  // The same at a given point width and user page-height limit.
  static double targetPageHeight(double contentHeight, double widthPoints, double maxPageHeight);

  // The effective page-height limit for the user's `maxPageHeight`: that limit when above 0, at
  // most hardMaxPageHeight; else hardMaxPageHeight.
  static double effectiveMaxPageHeight(double maxPageHeight);

  // The whole capture's time limit in seconds for the effective page-height limit.
  static double scaledOverallTimeoutSeconds(double maxPageHeight);
  // The live road's time limit: the whole capture's, plus what its reveal may take at most
  // beyond its scripts with `timing` (every step's pause, the image wait, the settle after it),
  // since the tiles' share must not shrink on pages that reveal slowly.
  static double liveOverallTimeoutSeconds(double maxPageHeight, const CaptureTiming& timing);

  // The output scale for a capture of `widthPoints` × `targetHeight` points: the allowed scale
  // nearest to `requestedScale`, lowered so that the page image stays within maximumCanvasArea
  // pixels.
  static double outputScale(double requestedScale, double widthPoints, double targetHeight);

  // Runs the metadata script and turns its dictionary into a PageMetaResult; the empty result on
  // any failure. Never throws but CancellationError.
  static Task<PageMetaResult> collectPageMetadata(std::shared_ptr<CaptureWebView> webView,
                                                  std::string pageURL);

  // ---- State, for the windows that show it and for tests ----
  bool isCapturing() const { return isCapturing_; }
  double captureWidthPoints() const { return captureWidthPoints_; }
  ResponsiveWidth captureResponsiveWidth() const { return captureResponsiveWidth_; }
  bool shouldFetchMeta() const { return shouldFetchMeta_; }
  const CaptureNavigationScope& navigationScope() const { return navigationScope_; }
  // The appearance the pipeline was created with; none when each capture takes its settings'.
  std::optional<CapturePageAppearance> pageAppearance() const { return pageAppearance_; }
  // The settings of the capture in progress; the default value when idle.
  const CaptureSettings& captureSettings() const { return settings_; }
  // Where the time of the latest capture went (of the one in progress while it runs); zeros
  // before the first.
  CapturePhaseTimes lastPhaseTimes() const { return phaseTimes_ ? *phaseTimes_ : CapturePhaseTimes{}; }

  Waits waits{};
  // The downloader of this pipeline's page resources; starts as the process-wide one.
  MetaResourceDownload metaResourceDownload;

 private:
  enum class Road { live, url };

  // Runs the road's steps under the watchdog and the finish-once rule and returns the first
  // attempt any ending delivers.
  Task<CaptureAttempt> runCapture(Road road, std::function<Task<CaptureAttempt>()> makeSteps);
  // Downloads the two page resources of a succeeded attempt side by side.
  static Task<void> downloadMetaResources(CaptureAttempt& attempt, MetaResourceDownload download);
  void reset(Road road);
  void startWatchdog(Road road);
  void watchdogExpired(Road road);
  void cancelledByCaller();
  void failNavigation();
  void teardown();
  // Prepares the next hidden web view at idle priority, unless a capture has started by then.
  void prepareHiddenWebViewWhenIdle(ResponsiveWidth width, CaptureSettings settings);

  // The live road's steps, after the scaffold has set the pipeline up.
  struct LiveContext;
  static Task<CaptureAttempt> runLiveSteps(std::shared_ptr<LiveContext> context);
  // The URL road's steps.
  struct URLContext;
  static Task<CaptureAttempt> runURLSteps(std::shared_ptr<URLContext> context);
  // Makes the page's lazy images eager, scrolls it down a viewport at a time (from its top
  // first when `fromTop`), waits for its images and scrolls back to the top.
  static Task<void> revealLazyContent(std::shared_ptr<CaptureWebView> webView,
                                      CaptureTiming timing, double viewportHeight,
                                      double maxPageHeight, bool fromTop);
  // What both roads do to a page before its tiles: its animations and transitions end or hold
  // still (the animation-off script), `settleSeconds` pass, its lazy content comes in
  // (revealLazyContent, from its top when `fromTop`), and what that set moving ends as well.
  // Its time counts as the capture's reveal.
  static Task<void> settleAndReveal(std::shared_ptr<CaptureWebView> webView, CaptureTiming timing,
                                    double viewportHeight, double maxPageHeight,
                                    double settleSeconds, bool fromTop,
                                    std::shared_ptr<CapturePhaseTimes> phaseTimes);

  const std::optional<CapturePageAppearance> pageAppearance_;
  std::shared_ptr<CaptureHiddenWebViewHost> hiddenWebViewHost_;
  // The hidden web view of the URL road in progress.
  std::shared_ptr<CaptureWebView> webView_;
  bool isCapturing_ = false;
  double captureWidthPoints_ = captureWidth;
  ResponsiveWidth captureResponsiveWidth_ = ResponsiveWidth::pc;
  CaptureSettings settings_{};
  bool shouldFetchMeta_ = true;
  CaptureNavigationScope navigationScope_{};
  std::shared_ptr<AsyncCallGate<CaptureAttempt>> captureContinuation_;
  std::shared_ptr<CancellationState> watchdogTask_;
  std::shared_ptr<CancellationState> pipelineTask_;
  // The phase times of the latest capture, shared with its steps.
  std::shared_ptr<CapturePhaseTimes> phaseTimes_;
  // Tasks hold this weakly; it dies with the pipeline.
  std::shared_ptr<CapturePipeline*> lifetime_;
};

}  // namespace kvn
