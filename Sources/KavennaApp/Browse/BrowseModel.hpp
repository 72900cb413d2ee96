#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sigc++/signal.h>

#include "KavennaApp/Browse/BrowseCapturePhase.hpp"
#include "KavennaApp/Browse/BrowseMessageKind.hpp"
#include "KavennaApp/Browse/BrowseModelState.hpp"
#include "KavennaApp/Browse/BrowsePageAdjustmentReport.hpp"
#include "KavennaApp/Browse/BrowsePaneFailure.hpp"
#include "KavennaApp/Browse/BrowsePaneStatus.hpp"
#include "KavennaApp/Browse/BrowseScrollMetrics.hpp"
#include "KavennaApp/Browse/BrowseScrollToBottomRun.hpp"
#include "KavennaApp/Services/AppSettings.hpp"
#include "KVNCaptureKit/Egress/WebEgress.hpp"
#include "KVNCore/Records/CaptureAdjustments.hpp"
#include "KVNCore/Records/CapturePageAppearance.hpp"
#include "KVNCore/Records/ResponsiveWidth.hpp"
#include "KVNCore/URL/CaptureNavigationScope.hpp"
#include "KVNPlatform/Tasks/Task.hpp"
#include "KVNPlatform/WebKit/WebKitBrowsePane.hpp"
#include "KVNPlatform/WebKit/WebKitEphemeralSession.hpp"

namespace kvn {

// The one state object of the browse-and-capture window. It owns the three live panes in which
// one page is shown at once, one per capture width: webPC (index 0), webTablet (1) and webSP
// (2), fixed for the life of the model, all in one ephemeral network session of the window's
// own; it publishes what the window view shows (BrowseModelState) and answers the panes'
// callbacks.
//
// Nothing loads until the network guard is installed (installNetworkGuard): until then every
// navigation of every pane is refused. Each pane's scroll bridge reports its scroll position;
// the reports arrive on later turns of the main loop and are announced with
// signalScrollReported. While scroll synchronisation is on, a report of one shown pane scrolls
// the other shown panes to the same fraction of their own range, and their own reports of that
// scroll are not followed back.
//
// Main thread only. The window controller makes one model per window and calls
// invalidateObservations() when the window closes; destroying the model does it too.
class BrowseModel {
 public:
  // The published properties, in declaration order.
  enum class Property {
    urlText,
    canGoBack,
    canGoForward,
    isLoading,
    isSettlingAfterLoad,
    currentURL,
    queuedMessage,
    isBusy,
    capturePhase,
    scrollSyncEnabled,
    pageAppearance,
    isScrollingToBottom,
    likelyInfiniteScroll,
    responsivePanesLoaded,
    tabletPaneLoaded,
    captureStartURL,
    activeAdjustmentWidth,
    adjustmentCounts,
    // Not a property of BrowseModelState: a pane's load failed, or a failure no longer holds.
    paneFailures,
  };

  using CapturePhase = BrowseCapturePhase;
  using PaneStatus = BrowsePaneStatus;

  // Answers an HTTP authentication challenge of a pane (the login prompt): the answer takes a
  // credential, or none to cancel. Only HTTP Basic and Digest challenges of the pane's own page
  // (its origin) reach it.
  using AuthenticationHandler = std::function<void(const WebKitAuthenticationChallenge&,
                                                   WebKitBrowsePane::AuthenticationAnswer)>;

  struct Configuration {
    // The setting's width mode, read once by the caller: which panes are shown at first.
    AppSettings::CaptureWidthMode widthMode = AppSettings::defaultCaptureWidthMode;
    CapturePageAppearance pageAppearance = CapturePageAppearance::system;
    // The guarded egress of the window's network session; none uses the process's.
    std::shared_ptr<WebEgress> egress;
    // Makes web content follow an appearance; none uses CapturePageAppearancePolicy::apply,
    // which acts on every web view of the process.
    std::function<void(CapturePageAppearance)> applyPageAppearance;
    // Answers the panes' authentication challenges; none cancels every challenge.
    AuthenticationHandler authenticate;
    // Told the user name and password typed into a URL that load() opens (the page's URL
    // without them, the user, the password), so the login prompt can answer that page's first
    // challenge with them; none forgets them.
    std::function<void(const std::string& pageURL, const std::string& user,
                       const std::string& password)>
        rememberTypedCredential;
    // The clock of the scroll synchronisation's echo window and of scroll-to-bottom's time
    // limit; none uses the steady clock.
    std::function<std::chrono::steady_clock::time_point()> now;
    // The pause between scroll-to-bottom passes, given the pause to wait; none uses sleepFor.
    // Throws CancellationError when the run is cancelled meanwhile.
    std::function<Task<void>(std::chrono::milliseconds)> pause;
    // How long each load of a pane may take before the window stops waiting for it and counts
    // it as failed.
    std::chrono::milliseconds loadTimeout = defaultLoadTimeout;
  };

  static constexpr std::chrono::milliseconds defaultLoadTimeout{60000};
  // After the last shown pane stopped loading, the window waits this long, nudges every shown
  // page to lay out again and waits `settleAfterScript` before it allows capturing.
  static constexpr std::chrono::milliseconds settleBeforeScript{550};
  static constexpr std::chrono::milliseconds settleAfterScript{150};
  // Follower panes load the PC pane's URL once the PC pane shows it or stopped loading (looked
  // at every `followerPoll`), at the latest after `followerDeadline`, then after
  // `followerDelay`.
  static constexpr std::chrono::milliseconds followerPoll{100};
  static constexpr std::chrono::milliseconds followerDeadline{2500};
  static constexpr std::chrono::milliseconds followerDelay{150};
  // A pane whose first load failed is loaded again once after this pause.
  static constexpr std::chrono::milliseconds retryDelay{800};

  // One shown pane with its index.
  struct IndexedPane {
    std::size_t index;
    WebKitBrowsePane* pane;
  };
  // A follower pane that a capture takes besides the PC pane.
  struct VariantPane {
    WebKitBrowsePane* web;
    ResponsiveWidth width;
  };

  // Builds the session, the three panes (PC, tablet, smartphone) with their scroll bridges,
  // and applies the appearance. Loads nothing.
  explicit BrowseModel(Configuration configuration);
  ~BrowseModel();
  BrowseModel(const BrowseModel&) = delete;
  BrowseModel& operator=(const BrowseModel&) = delete;

  // Emitted on every write of a published property.
  sigc::signal<void(Property)>& signalPropertyChanged() { return propertyChanged_; }
  // Emitted for every scroll report of a pane: its index and its metrics.
  sigc::signal<void(std::size_t, const BrowseScrollMetrics&)>& signalScrollReported() {
    return scrollReported_;
  }

  // ---- Published state ----
  const BrowseModelState& state() const { return state_; }

  void setURLText(std::string text);
  // Shows `message` as the window's one-line message; `kind` says whether it tells a success,
  // a warning or an error.
  void setQueuedMessage(std::string message, BrowseMessageKind kind);
  void clearQueuedMessage();
  void setIsBusy(bool busy);
  void setCapturePhase(CapturePhase phase);
  void setScrollSyncEnabled(bool enabled);
  void setCaptureStartURL(std::optional<std::string> url);
  // Publishes a new appearance and makes every pane follow it; pages are not reloaded. The
  // same appearance again does nothing.
  void setPageAppearance(CapturePageAppearance appearance);
  // The width whose pane the user is adjusting (hiding elements in); none when no adjustment
  // is active.
  void setActiveAdjustmentWidth(std::optional<ResponsiveWidth> width);
  // The pane of `width` is the one being adjusted.
  bool isAdjusting(ResponsiveWidth width) const { return state_.activeAdjustmentWidth == width; }

  // ---- Page adjustment ----
  // In the pane being adjusted, a click of the user hides the element under the pointer (see
  // Resources/page-adjustment.js); the pane's reports update adjustmentCounts for its width.
  // Hidden elements stay hidden after adjustment mode ends, until undone, reset or the page
  // navigates. At most one pane is adjusted at a time. The commands change the published state
  // at once and reach the pages on later turns of the main loop; a page that fails to answer
  // changes nothing.
  //
  // Puts the pane of `width` into adjustment mode (the pane adjusted before leaves it first).
  // Does nothing while busy, loading or settling, or when that pane has no URL.
  void beginAdjustment(ResponsiveWidth width);
  // The adjusted pane leaves adjustment mode; its hidden elements stay hidden.
  void endAdjustment();
  // Shows the element hidden last in the adjusted pane again.
  void undoLastAdjustment();
  // Shows every element hidden in the adjusted pane again.
  void resetAdjustmentsInActivePane();
  // Ends adjustment mode and collects the hidden regions of the panes a capture takes: PC,
  // tablet and smartphone while the follower panes are shown, else PC alone; one pane after the
  // other. A pane that does not answer contributes nothing. The result (at most
  // CaptureAdjustments::maximumRegionsPerWidth regions per width) is published as
  // adjustmentCounts; when anything is hidden it is returned only after `adjustmentRepaint`,
  // so that the pages no longer show the hover outline and the eraser badge. Never fails.
  Task<CaptureAdjustments> prepareAdjustmentsForCapture();
  static constexpr std::chrono::milliseconds adjustmentRepaint{400};
  // The hidden elements of the adjusted width; 0 when no pane is adjusted.
  std::int64_t activeAdjustmentCount() const {
    const auto width = state_.activeAdjustmentWidth;
    return width ? state_.adjustmentCounts.count(*width) : 0;
  }

  // ---- Panes ----
  WebKitBrowsePane& webPC() { return *panes_[0]; }
  WebKitBrowsePane& webTablet() { return *panes_[1]; }
  WebKitBrowsePane& webSP() { return *panes_[2]; }
  // The pane of an index: 0 PC, 1 tablet, 2 smartphone.
  WebKitBrowsePane& pane(std::size_t index) { return *panes_.at(index); }
  // The width of a pane index.
  static ResponsiveWidth width(std::size_t index);

  // The shown panes: PC, then tablet when shown, then smartphone when shown.
  std::vector<IndexedPane> activeIndexedPanes();
  // The tablet pane when shown, then the smartphone pane when shown.
  std::vector<VariantPane> variantPanes();

  // ---- Derived values (see BrowseModelState) ----
  std::optional<std::string> captureTargetURL() const;
  bool shouldConfirmDifferentCaptureURL() const;
  // The state allows capturing (BrowseModelState::canCapture) and every shown pane shows a
  // page that it loaded: none is empty, loading or failed.
  bool canCapture() const;
  std::string captureButtonTitle() const { return state_.captureButtonTitle(); }
  AppSettings::CaptureWidthMode paneConfiguration() const { return state_.paneConfiguration(); }
  // The status of one of the model's panes; notLoaded for any other.
  PaneStatus paneStatus(const WebKitBrowsePane& pane) const;
  // Why pane `index`'s last load failed; none while it loads again or after it loaded.
  std::optional<BrowsePaneFailure> paneFailure(std::size_t index) const;
  // Pane `index` is loading as far as the window waits for it: the engine is loading and the
  // window has not given up on that load at its time limit.
  bool paneIsLoading(std::size_t index) const;
  // Pane `index` shows a page it loaded: it is not loading, has a page and its last load did not
  // fail.
  bool paneShowsLoadedPage(std::size_t index) const;
  // paneShowsLoadedPage holds for every shown pane.
  bool everyShownPaneShowsLoadedPage() const;

  // How many loads pane `index` has started, its own and the user's: a page loaded again (a
  // reload) keeps its URL, so a capture tells a changed page by this count as well.
  std::uint64_t loadStarts(std::size_t index) const { return loadStarts_.at(index); }

  // The last maximum scroll offset each pane reported, in points; 0 until it reports.
  double lastMax(std::size_t index) const { return lastMax_.at(index); }

  // ---- Scroll synchronisation ----
  // While paused (by scroll-to-bottom, and by the capture road while a capture runs), scroll
  // reports are recorded but not followed. Unpausing forgets every echo window.
  void setSyncPaused(bool paused);
  bool syncPaused() const { return syncPaused_; }
  // Scrolls every shown pane that shows its page down step by step until the page stops growing
  // in all of them, within the run's time and pass limits (BrowseScrollToBottomRun); the run's
  // outcome ends in queuedMessage, a warning when a shown pane failed or never loaded. Does
  // nothing while busy, loading or settling; only says so when no shown pane shows its page.
  void scrollActivePanesToBottom();
  // Stops a running scroll-to-bottom; the cancelled run then posts the plain stop message.
  void stopScrollToBottom();
  // Stops a running scroll-to-bottom with the message that it was stopped as an infinite
  // scroll.
  void stopScrollToBottomAsInfiniteScroll();

  // ---- Loading and navigation ----
  // Loads the page a typed text names (see BrowseTypedURL::fromTypedText; a text that names
  // none is ignored): installs the network guard for it, then loads it into the PC pane and,
  // a moment later, into the shown follower panes. A newer load supersedes one still
  // installing its guard. A guard that cannot be installed loads nothing and says so.
  void load(const std::string& text);
  // Reloads every shown pane; a shown pane that never showed a page loads the window's page.
  void reload();
  // Every shown pane goes back (forward) in its own history.
  void goBack();
  void goForward();

  // ---- Width mode ----
  // Shows the panes of `mode` for this window (the setting is not written): a newly shown pane
  // loads the window's page unless it shows it already, a hidden pane stops loading and keeps
  // its page. Each change leaves a message; the current mode again does nothing.
  void setPaneConfiguration(AppSettings::CaptureWidthMode mode);

  // ---- Login ----
  // The challenge comes from the origin (scheme, host, port) of the page `pageURL`.
  static bool isPageOrigin(const WebKitAuthenticationChallenge& challenge,
                           const std::string& pageURL);

  // ---- Network guard ----
  // Makes `scope` the window's navigation scope: routes the session's egress for it and
  // installs its content rule list in the PC, tablet and smartphone panes, in that order, each
  // awaited; the first failure ends the sequence and is thrown. From its success on, the panes
  // may navigate where the scope allows. Throws CancellationError when cancelled or when the
  // model was torn down meanwhile.
  Task<void> installNetworkGuard(CaptureNavigationScope scope);
  const CaptureNavigationScope& navigationScope() const { return navigationScope_; }

  // Tears the model down when the window closes: cancels its running work, stops every
  // callback of the panes and removes their message handlers. The panes stay until the model
  // goes, but answer nothing any more. Calling it again does nothing.
  void invalidateObservations();

 private:
  static constexpr std::size_t paneCount = 3;

  std::unique_ptr<WebKitBrowsePane> makePane(std::size_t index);
  WebKitBrowsePane::Delegate makeDelegate(std::size_t index);
  void onScrollEvent(std::size_t index, const BrowseScrollMetrics& metrics);
  std::chrono::steady_clock::time_point now() const;
  void forgetEchoWindows();
  void finishScrollToBottom(const std::string& message, BrowseMessageKind kind,
                            const std::shared_ptr<CancellationState>& run);
  static Task<void> runScrollToBottom(std::weak_ptr<BrowseModel*> weak,
                                      std::vector<std::size_t> indexes,
                                      std::shared_ptr<CancellationState> cancellation);
  void refreshLoading();
  void refreshHistory();
  void handleURLChange(std::size_t index);
  // Takes every other shown pane to `url` of pane `index` when that pane leads and the panes
  // were not told to show it already.
  void propagateURL(std::size_t index, const std::string& url);
  // Pane `index` is shown and its changes of URL reach the other panes: the PC pane always, a
  // follower after the user started a navigation in it.
  bool leads(std::size_t index) const;
  // A navigation of pane `index` to `url` failed before its page committed: when the pane
  // leads, the window's address becomes `url` (the field and what a reload loads) and the other
  // shown panes load it too.
  void followFailedNavigation(std::size_t index, const std::string& url);
  void markNavigationStarted();
  // Every shown pane goes one step back (or forward) in its own history.
  void stepThroughHistory(bool back);
  void beginLoadSettling();
  void cancelLoadSettling();
  void scheduleFollowerPaneLoads(const std::string& url);
  std::optional<std::string> additionalPaneURL() const;
  // Loads `url` into one pane as the window's own load, and times it.
  void loadPane(std::size_t index, const std::string& url);
  // The window starts a load in pane `index` (a load, reload or history step): earlier failures
  // and a load given up no longer hold, and the new load is timed.
  void beginPaneLoad(std::size_t index);
  // The pane started or stopped loading: starts or ends the timer of its load.
  void watchLoadTime(std::size_t index);
  void startLoadTimer(std::size_t index);
  void stopLoadTimer(std::size_t index);
  bool decideNavigation(std::size_t index, const WebKitNavigationRequest& request);
  // `serial` is the pane's load serial when the engine reported the failure.
  void handlePaneProvisionalLoadFailure(std::size_t index, const WebKitLoadError& error,
                                        std::uint64_t serial);
  void handlePaneLoadFailure(std::size_t index);
  void handlePaneProcessEnd(std::size_t index, WebKitProcessTermination reason,
                            std::uint64_t serial);
  // The application's network process ended (`reason`) while pane `index` had load `serial`: the
  // load under way failed with it, a page already loaded stays, and the window says so.
  void handleNetworkProcessEnd(std::size_t index, WebKitProcessTermination reason,
                               std::uint64_t serial);
  void recordPaneFailure(std::size_t index, BrowsePaneFailure failure, std::uint64_t serial);
  // Pane `index` shows `url` (absolute) or is loading it: it has that URL and its last load did
  // not fail.
  bool paneShowsOrLoads(std::size_t index, const std::string& url) const;
  // Page adjustments of the panes end with every navigation: no pane is adjusted, the counts
  // are 0 and every page shows its hidden elements again.
  void discardAdjustmentsForNavigation();
  // A report of pane `index`'s adjustment script. Only the adjusted pane's reports count.
  void onAdjustmentEvent(std::size_t index, const BrowsePageAdjustmentReport& report);
  void setAdjustmentCounts(CaptureAdjustments counts);
  // Sends the commands, one after the other, each to the pane of its width, in a task of their
  // own; the answers are not read.
  void sendAdjustmentCommands(std::vector<std::pair<ResponsiveWidth, std::string_view>> commands);
  static Task<void> runAdjustmentCommands(
      std::vector<std::pair<std::shared_ptr<WebKitView>, std::string_view>> commands);
  void hideFollowerPanes(bool includeSmartphone);
  void showFollowerPanes(bool includeTablet);
  void loadTabletPane();
  static Task<void> runGuardedLoad(std::weak_ptr<BrowseModel*> weak, CaptureNavigationScope scope,
                                   std::string url, std::uint64_t token);
  static Task<void> runLoadSettling(std::weak_ptr<BrowseModel*> weak,
                                    std::shared_ptr<CancellationState> cancellation);
  static Task<void> runFollowerLoads(std::weak_ptr<BrowseModel*> weak, std::string url,
                                     std::uint64_t token);
  static Task<void> runRetry(std::weak_ptr<BrowseModel*> weak, std::size_t index,
                             std::string url);
  static Task<void> runLoadTimer(std::weak_ptr<BrowseModel*> weak, std::size_t index,
                                 std::chrono::milliseconds timeout,
                                 std::shared_ptr<CancellationState> cancellation);
  bool isActive(std::size_t index) const;
  // Runs `step` on a later turn of the main loop when the model still exists then.
  void later(std::function<void(BrowseModel&)> step);

  template <typename T>
  void publish(T& field, T value, Property property) {
    field = std::move(value);
    propertyChanged_.emit(property);
  }

  Configuration configuration_;
  std::shared_ptr<WebEgress> egress_;
  BrowseModelState state_;
  WebKitEphemeralSession session_;
  // The memory the three panes' web processes may hold together: what one pane may hold alone.
  std::shared_ptr<WebKitMemoryBudget> memoryBudget_ = WebKitMemoryBudget::atContextLimit();
  std::array<std::unique_ptr<WebKitBrowsePane>, paneCount> panes_;
  std::array<double, paneCount> lastMax_{};
  std::array<std::uint64_t, paneCount> loadStarts_{};
  std::array<bool, paneCount> paneWasLoading_{};
  bool syncPaused_ = false;
  // Reports of a pane before its entry are echoes of a scroll the model caused.
  std::array<std::chrono::steady_clock::time_point, paneCount> suppressUntil_{};
  // The running scroll-to-bottom; none when idle.
  std::shared_ptr<CancellationState> scrollToBottomTask_;
  std::optional<std::string> stopScrollToBottomMessage_;
  CaptureNavigationScope navigationScope_;
  bool networkGuardInstalled_ = false;
  // The newest guarded load and its token; the newest follower schedule's token (0: none).
  std::shared_ptr<CancellationState> guardedLoadTask_;
  std::uint64_t guardedLoadToken_ = 0;
  std::uint64_t followerLoadToken_ = 0;
  std::uint64_t nextToken_ = 0;
  std::shared_ptr<CancellationState> loadSettlingTask_;
  // The URL each pane was already loaded again for after a failure, for this navigation.
  std::array<std::optional<std::string>, paneCount> paneAutoRetriedURLs_;
  // The URL the panes were last told to show, in absolute form.
  std::optional<std::string> syncedURL_;
  // A follower pane leads (its URL changes reach the other panes) only after the user started
  // a navigation in it; a load the window started there, with its redirects, does not lead.
  std::array<bool, paneCount> userLed_{};
  // The URLs the panes were sent to since the last navigation began; one sent twice stops the
  // propagation until the next navigation.
  std::set<std::string> propagatedURLs_;
  bool propagationStopped_ = false;
  std::array<std::shared_ptr<CancellationState>, paneCount> loadTimers_;
  // Counts the loads of each pane, the window's and the engine's own; a failure belongs to the
  // load it was reported for and no longer holds once another load begins.
  std::array<std::uint64_t, paneCount> paneLoadSerial_{};
  struct RecordedFailure {
    std::uint64_t serial = 0;
    BrowsePaneFailure failure;
  };
  std::array<std::optional<RecordedFailure>, paneCount> paneFailures_;
  // The network process ended during the pane's load `serial`: the engine's failure of that
  // load is its end.
  struct NetworkEnd {
    std::uint64_t serial = 0;
    WebKitProcessTermination reason = WebKitProcessTermination::networkProcessEnded;
  };
  std::array<std::optional<NetworkEnd>, paneCount> networkEnds_;
  // The window gave up on the pane's current load at its time limit: the engine may go on
  // reporting it as loading (it ignores a stop of a request that has not started), but the
  // window no longer waits for it.
  std::array<bool, paneCount> loadGivenUp_{};
  bool invalidated_ = false;
  sigc::signal<void(Property)> propertyChanged_;
  sigc::signal<void(std::size_t, const BrowseScrollMetrics&)> scrollReported_;
  // Callbacks hold this weakly; it goes with the model, after which they do nothing.
  std::shared_ptr<BrowseModel*> self_ = std::make_shared<BrowseModel*>(this);
};

}  // namespace kvn
