#include "KavennaApp/Browse/BrowseModel.hpp"

#include <utility>

#include "KavennaApp/Browse/BrowseJavaScriptEvaluator.hpp"
#include "KavennaApp/Browse/BrowsePageAdjustmentScript.hpp"
#include "KavennaApp/Browse/BrowseScrollBridgeBoundary.hpp"
#include "KavennaApp/Browse/BrowseScrollSync.hpp"
#include "KVNCaptureKit/Engine/CapturePageAppearancePolicy.hpp"
#include "KVNCaptureKit/Engine/WebContentNetworkGuard.hpp"
#include "KVNCaptureKit/Engine/WebViewUserAgentPolicy.hpp"
#include "KVNCore/Text/ASCIICase.hpp"
#include "KVNCore/URL/HostSafetyPolicy.hpp"
#include "KVNCore/URL/URLComponents.hpp"

namespace kvn {

namespace {

constexpr std::array<ResponsiveWidth, 3> paneWidths{ResponsiveWidth::pc, ResponsiveWidth::tablet,
                                                    ResponsiveWidth::sp};

std::shared_ptr<WebEgress> egressOf(const BrowseModel::Configuration& configuration) {
  return configuration.egress ? configuration.egress : WebEgress::shared();
}

}  // namespace

BrowseModel::BrowseModel(Configuration configuration)
    : configuration_(std::move(configuration)),
      egress_(egressOf(configuration_)),
      state_(BrowseModelState::initial(configuration_.widthMode, configuration_.pageAppearance)),
      // Until a scope is installed the session's route authorises no internal origin.
      session_(egress_->proxyURI(CaptureNavigationScope())) {
  forgetEchoWindows();
  if (!configuration_.now) configuration_.now = [] { return std::chrono::steady_clock::now(); };
  if (!configuration_.pause) {
    configuration_.pause = [](std::chrono::milliseconds duration) { return sleepFor(duration); };
  }
  if (!configuration_.applyPageAppearance) {
    configuration_.applyPageAppearance = &CapturePageAppearancePolicy::apply;
  }
  for (std::size_t index = 0; index < paneCount; ++index) panes_[index] = makePane(index);
  configuration_.applyPageAppearance(state_.pageAppearance);
  for (std::size_t index = 0; index < paneCount; ++index) {
    panes_[index]->setDelegate(makeDelegate(index));
  }
  refreshHistory();
  refreshLoading();
}

BrowseModel::~BrowseModel() {
  invalidateObservations();
  self_.reset();
}

ResponsiveWidth BrowseModel::width(std::size_t index) { return paneWidths.at(index); }

std::unique_ptr<WebKitBrowsePane> BrowseModel::makePane(std::size_t index) {
  std::weak_ptr<BrowseModel*> weak = self_;
  WebKitBrowsePane::ScriptWorld scrollBridge{
      .worldName = std::string(BrowseScrollBridgeBoundary::contentWorld),
      .handlerName = std::string(BrowseScrollBridgeBoundary::messageHandlerName),
      .source = BrowseScrollBridgeBoundary::source(),
      // Parsed at once; the model takes the report on a later turn of the main loop, so that
      // its state changes one step at a time between WebKit's callbacks.
      .onMessage =
          [weak, index](const WebKitScriptResult& message) {
            const auto metrics = BrowseScrollBridgeBoundary::metrics(message);
            if (!metrics) return;
            postToMainContext([weak, index, metrics = *metrics] {
              if (const auto self = weak.lock()) (*self)->onScrollEvent(index, metrics);
            });
          },
  };
  WebKitBrowsePane::ScriptWorld adjustmentBridge{
      .worldName = std::string(BrowsePageAdjustmentScript::contentWorld),
      .handlerName = std::string(BrowsePageAdjustmentScript::messageHandlerName),
      .source = BrowsePageAdjustmentScript::source(),
      // Like the scroll reports: a malformed message is dropped at once, a valid one is taken
      // on a later turn of the main loop.
      .onMessage =
          [weak, index](const WebKitScriptResult& message) {
            const auto report = BrowsePageAdjustmentScript::report(message);
            if (!report) return;
            postToMainContext([weak, index, report = *report] {
              if (const auto self = weak.lock()) (*self)->onAdjustmentEvent(index, report);
            });
          },
  };
  return WebKitBrowsePane::make(WebKitBrowsePane::Options{
      .networkSession = session_.get(),
      .applicationNameForUserAgent =
          std::string(WebViewUserAgentPolicy::applicationNameForUserAgent),
      .scriptWorlds = {std::move(scrollBridge), std::move(adjustmentBridge)},
      .memoryBudget = memoryBudget_,
  });
}

WebKitBrowsePane::Delegate BrowseModel::makeDelegate(std::size_t index) {
  std::weak_ptr<BrowseModel*> weak = self_;
  AuthenticationHandler authenticate = configuration_.authenticate;
  return WebKitBrowsePane::Delegate{
      .decideNavigation =
          [weak, index](const WebKitNavigationRequest& request) {
            const auto self = weak.lock();
            return self && (*self)->decideNavigation(index, request);
          },
      // The failure belongs to the load under way now; a load that begins before the model
      // takes the report makes it stale.
      .provisionalLoadFailed =
          [this, index](const WebKitLoadError& error) {
            const std::uint64_t serial = paneLoadSerial_[index];
            later([index, error, serial](BrowseModel& model) {
              model.handlePaneProvisionalLoadFailure(index, error, serial);
            });
          },
      // HTTP Basic and Digest challenges of the page itself go to the login prompt. Every
      // other kind (client certificates and the rest), a proxy's, and one of a frame or
      // resource of another origin than the page is cancelled: a page must not be able to ask
      // the user for a password in the name of another site.
      .authenticate =
          [weak, index, authenticate](const WebKitAuthenticationChallenge& challenge,
                                      WebKitBrowsePane::AuthenticationAnswer answer) {
            const auto self = weak.lock();
            const bool promptable = challenge.method == "basic" || challenge.method == "digest";
            if (self && authenticate && promptable && !challenge.isForProxy &&
                BrowseModel::isPageOrigin(challenge, (*self)->panes_[index]->url())) {
              authenticate(challenge, std::move(answer));
            } else {
              answer(std::nullopt);
            }
          },
      // A load that fails before its page commits takes the pane back to the page it showed,
      // and the engine reports the failure just after that change of URL, in the same turn of
      // the main loop. A change of a pane that is not loading is therefore taken a turn later,
      // when its failure is known, so that it is not taken for a navigation.
      .urlChanged =
          [this, index] {
            const bool loading = panes_[index] && panes_[index]->isLoading();
            later([index, loading](BrowseModel& model) {
              if (loading) {
                model.handleURLChange(index);
              } else {
                model.later([index](BrowseModel& later) { later.handleURLChange(index); });
              }
            });
          },
      .loadingChanged =
          [this, index] {
            // Counted at once, so that a load that starts and ends between two turns of the
            // main loop is not missed.
            const bool loading = panes_[index] && panes_[index]->isLoading();
            if (loading && !paneWasLoading_[index]) {
              ++loadStarts_[index];
              ++paneLoadSerial_[index];
            }
            paneWasLoading_[index] = loading;
            later([index](BrowseModel& model) {
              model.watchLoadTime(index);
              model.refreshLoading();
            });
          },
      // The window's back and forward state is the PC pane's.
      .historyChanged =
          [this, index] {
            if (index == 0) later([](BrowseModel& model) { model.refreshHistory(); });
          },
      // The page under way now is the one that ended.
      .webProcessTerminated =
          [this, index](WebKitProcessTermination reason) {
            const std::uint64_t serial = paneLoadSerial_[index];
            later([index, reason, serial](BrowseModel& model) {
              if (isNetworkProcessEnd(reason)) {
                model.handleNetworkProcessEnd(index, reason, serial);
              } else {
                model.handlePaneProcessEnd(index, reason, serial);
              }
            });
          },
  };
}

bool BrowseModel::isPageOrigin(const WebKitAuthenticationChallenge& challenge,
                               const std::string& pageURL) {
  const auto page = URLComponents::parse(pageURL);
  if (!page || !page->host) return false;
  const std::string scheme = page->lowercasedScheme();
  const auto host = page->resolvedHost();
  if (!host || scheme != challenge.protocolName) return false;
  if (asciiLowercased(*host) != challenge.host) return false;
  const int defaultPort = scheme == "https" ? 443 : scheme == "http" ? 80 : -1;
  const int port = page->port >= 0 ? page->port : defaultPort;
  return port == challenge.port;
}

void BrowseModel::later(std::function<void(BrowseModel&)> step) {
  std::weak_ptr<BrowseModel*> weak = self_;
  postToMainContext([weak, step = std::move(step)] {
    if (const auto self = weak.lock()) step(**self);
  });
}

void BrowseModel::setURLText(std::string text) {
  publish(state_.urlText, std::move(text), Property::urlText);
}

void BrowseModel::setQueuedMessage(std::string message, BrowseMessageKind kind) {
  state_.queuedMessageKind = kind;
  publish(state_.queuedMessage, std::optional<std::string>(std::move(message)),
          Property::queuedMessage);
}

void BrowseModel::clearQueuedMessage() {
  state_.queuedMessageKind = BrowseMessageKind::success;
  publish(state_.queuedMessage, std::optional<std::string>(), Property::queuedMessage);
}

void BrowseModel::setIsBusy(bool busy) { publish(state_.isBusy, busy, Property::isBusy); }

void BrowseModel::setCapturePhase(CapturePhase phase) {
  publish(state_.capturePhase, std::move(phase), Property::capturePhase);
}

void BrowseModel::setScrollSyncEnabled(bool enabled) {
  publish(state_.scrollSyncEnabled, enabled, Property::scrollSyncEnabled);
}

void BrowseModel::setCaptureStartURL(std::optional<std::string> url) {
  publish(state_.captureStartURL, std::move(url), Property::captureStartURL);
}

void BrowseModel::setPageAppearance(CapturePageAppearance appearance) {
  if (appearance == state_.pageAppearance) return;
  publish(state_.pageAppearance, appearance, Property::pageAppearance);
  // Web content follows one process-wide appearance: applying it once reaches every pane,
  // shown or not.
  configuration_.applyPageAppearance(appearance);
}

void BrowseModel::setActiveAdjustmentWidth(std::optional<ResponsiveWidth> width) {
  publish(state_.activeAdjustmentWidth, width, Property::activeAdjustmentWidth);
}

bool BrowseModel::isActive(std::size_t index) const {
  switch (index) {
    case 0: return true;
    case 1: return state_.tabletPaneLoaded;
    case 2: return state_.responsivePanesLoaded;
    default: return false;
  }
}

std::vector<BrowseModel::IndexedPane> BrowseModel::activeIndexedPanes() {
  std::vector<IndexedPane> panes;
  for (std::size_t index = 0; index < paneCount; ++index) {
    if (isActive(index)) panes.push_back(IndexedPane{.index = index, .pane = panes_[index].get()});
  }
  return panes;
}

std::vector<BrowseModel::VariantPane> BrowseModel::variantPanes() {
  std::vector<VariantPane> panes;
  for (std::size_t index = 1; index < paneCount; ++index) {
    if (isActive(index))
      panes.push_back(VariantPane{.web = panes_[index].get(), .width = width(index)});
  }
  return panes;
}

std::optional<std::string> BrowseModel::captureTargetURL() const {
  return state_.captureTargetURL(panes_[0]->url());
}

bool BrowseModel::shouldConfirmDifferentCaptureURL() const {
  return state_.shouldConfirmDifferentCaptureURL(panes_[0]->url());
}

bool BrowseModel::canCapture() const {
  // A pane that is empty or failed would be captured blank, or not at all.
  return state_.canCapture(panes_[0]->url()) && everyShownPaneShowsLoadedPage();
}

bool BrowseModel::everyShownPaneShowsLoadedPage() const {
  for (std::size_t index = 0; index < paneCount; ++index) {
    if (isActive(index) && !paneShowsLoadedPage(index)) return false;
  }
  return true;
}

BrowsePaneStatus BrowseModel::paneStatus(const WebKitBrowsePane& pane) const {
  for (std::size_t index = 0; index < paneCount; ++index) {
    if (panes_[index].get() == &pane) {
      // A pane whose first load failed keeps the URL it tried but shows no page.
      const bool showsPage = !pane.url().empty() && pane.hasCurrentHistoryItem();
      return state_.paneStatus(width(index), paneIsLoading(index),
                               paneFailure(index).has_value(), showsPage);
    }
  }
  return BrowsePaneStatus::notLoaded;
}

std::optional<BrowsePaneFailure> BrowseModel::paneFailure(std::size_t index) const {
  const auto& recorded = paneFailures_.at(index);
  if (!recorded || recorded->serial != paneLoadSerial_[index]) return std::nullopt;
  return recorded->failure;
}

bool BrowseModel::paneIsLoading(std::size_t index) const {
  return panes_.at(index)->isLoading() && !loadGivenUp_[index];
}

bool BrowseModel::paneShowsLoadedPage(std::size_t index) const {
  const WebKitBrowsePane& pane = *panes_.at(index);
  return !paneIsLoading(index) && !pane.url().empty() && pane.hasCurrentHistoryItem() &&
         !paneFailure(index);
}

void BrowseModel::onScrollEvent(std::size_t index, const BrowseScrollMetrics& metrics) {
  if (index >= paneCount || invalidated_) return;
  lastMax_[index] = metrics.maximumOffset;
  scrollReported_.emit(index, metrics);
  if (!state_.scrollSyncEnabled || syncPaused_) return;
  const auto moment = now();
  if (moment < suppressUntil_[index]) return;
  if (!isActive(index)) return;
  const auto until = moment + BrowseScrollSync::echoSuppression;
  for (const auto& shown : activeIndexedPanes()) {
    if (shown.index == index) continue;
    const auto offset = BrowseScrollSync::followOffset(metrics.fraction, lastMax_[shown.index]);
    // The follow scroll's result and errors do not matter.
    shown.pane->view().evaluateJavaScript(BrowseScrollSync::followScript(offset),
                                          std::string(BrowseScrollBridgeBoundary::contentWorld),
                                          [](Outcome<WebKitScriptResult>) {});
    suppressUntil_[shown.index] = until;
  }
}

std::chrono::steady_clock::time_point BrowseModel::now() const { return configuration_.now(); }

void BrowseModel::forgetEchoWindows() {
  suppressUntil_.fill(std::chrono::steady_clock::time_point::min());
}

void BrowseModel::setSyncPaused(bool paused) {
  syncPaused_ = paused;
  if (!paused) forgetEchoWindows();
}

void BrowseModel::scrollActivePanesToBottom() {
  if (invalidated_ || state_.isBusy || state_.isLoading || state_.isSettlingAfterLoad) return;
  // A pane that failed or never loaded shows no page of the window's to scroll.
  std::vector<std::size_t> indexes;
  for (const auto& shown : activeIndexedPanes()) {
    if (paneShowsLoadedPage(shown.index)) indexes.push_back(shown.index);
  }
  if (indexes.empty()) {
    setQueuedMessage(BrowseScrollToBottomRun::panesNotLoadedMessage(), BrowseMessageKind::warning);
    return;
  }
  if (scrollToBottomTask_) scrollToBottomTask_->cancel();
  publish(state_.isScrollingToBottom, true, Property::isScrollingToBottom);
  publish(state_.likelyInfiniteScroll, false, Property::likelyInfiniteScroll);
  stopScrollToBottomMessage_.reset();
  syncPaused_ = true;
  setQueuedMessage(BrowseScrollToBottomRun::runningMessage(), BrowseMessageKind::progress);
  auto cancellation = CancellationState::make();
  scrollToBottomTask_ = cancellation;
  auto run = runScrollToBottom(self_, std::move(indexes), cancellation);
  std::move(run).start({}, cancellation);
}

void BrowseModel::stopScrollToBottom() {
  if (!state_.isScrollingToBottom && !scrollToBottomTask_) return;
  if (scrollToBottomTask_) scrollToBottomTask_->cancel();
  scrollToBottomTask_.reset();
  publish(state_.isScrollingToBottom, false, Property::isScrollingToBottom);
  setSyncPaused(false);
}

void BrowseModel::stopScrollToBottomAsInfiniteScroll() {
  if (!state_.isScrollingToBottom && !scrollToBottomTask_) return;
  stopScrollToBottomMessage_ = BrowseScrollToBottomRun::stoppedAsInfiniteScrollMessage();
  stopScrollToBottom();
}

void BrowseModel::finishScrollToBottom(const std::string& message, BrowseMessageKind kind,
                                       const std::shared_ptr<CancellationState>& run) {
  setQueuedMessage(message, kind);
  publish(state_.isScrollingToBottom, false, Property::isScrollingToBottom);
  if (scrollToBottomTask_ == run) scrollToBottomTask_.reset();
  stopScrollToBottomMessage_.reset();
  setSyncPaused(false);
}

Task<void> BrowseModel::runScrollToBottom(std::weak_ptr<BrowseModel*> weak,
                                          std::vector<std::size_t> indexes,
                                          std::shared_ptr<CancellationState> cancellation) {
  using Ending = BrowseScrollToBottomRun::Ending;
  const auto alive = [&weak]() -> BrowseModel* {
    const auto self = weak.lock();
    return self && !(*self)->invalidated_ ? *self : nullptr;
  };
  BrowseModel* model = alive();
  if (!model) co_return;
  // Held shared, so that an evaluation under way keeps its view.
  std::vector<std::shared_ptr<WebKitView>> views;
  for (const auto index : indexes) views.push_back(model->panes_[index]->sharedView());
  const std::function<std::chrono::steady_clock::time_point()> clock = model->configuration_.now;
  const std::function<Task<void>(std::chrono::milliseconds)> pause = model->configuration_.pause;
  const std::string world(BrowseScrollBridgeBoundary::contentWorld);
  const auto start = clock();
  BrowseScrollToBottomRun run;
  std::optional<Ending> ending;
  bool cancelled = cancellation->isCancelled();
  while (!cancelled && !ending) {
    std::vector<BrowseScrollToBottomRun::PaneAnswer> answers;
    for (std::size_t position = 0; position < indexes.size(); ++position) {
      BrowseScrollToBottomRun::PaneAnswer answer{.index = indexes[position]};
      try {
        auto evaluating =
            BrowseJavaScriptEvaluator::evaluate(BrowseScrollToBottomRun::stepScript(),
                                                *views[position], world);
        const WebKitScriptResult result = co_await std::move(evaluating);
        answer.metrics = BrowseScrollBridgeBoundary::metrics(result);
      } catch (...) {
        // A pane that gives no usable answer counts neither way in this pass.
      }
      answers.push_back(std::move(answer));
    }
    model = alive();
    if (!model) co_return;
    const auto decision = run.finishPass(answers, clock() - start);
    if (decision.warnInfiniteScroll && !model->state_.likelyInfiniteScroll) {
      model->publish(model->state_.likelyInfiniteScroll, true, Property::likelyInfiniteScroll);
      model->setQueuedMessage(BrowseScrollToBottomRun::infiniteScrollWarning(),
                              BrowseMessageKind::warning);
    }
    if (decision.ending) {
      ending = decision.ending;
      break;
    }
    try {
      auto pausing = pause(BrowseScrollToBottomRun::pause);
      co_await std::move(pausing);
    } catch (...) {
      // A cancellation ends the pause early; it is looked at below.
    }
    ending = run.finishPause();
    cancelled = cancellation->isCancelled();
  }
  model = alive();
  if (!model) co_return;
  std::string message;
  BrowseMessageKind kind = BrowseMessageKind::success;
  if (ending && !model->everyShownPaneShowsLoadedPage()) {
    // The panes that show the page may be at the bottom; the others were never scrolled.
    message = BrowseScrollToBottomRun::panesNotLoadedMessage();
    kind = BrowseMessageKind::warning;
  } else if (ending) {
    message = BrowseScrollToBottomRun::message(*ending);
    kind = BrowseScrollToBottomRun::messageKind(*ending);
  } else if (model->stopScrollToBottomMessage_) {
    // Stopped as an infinite scroll: the page may be cut at the height limit.
    message = *model->stopScrollToBottomMessage_;
    kind = BrowseMessageKind::warning;
  } else {
    message = BrowseScrollToBottomRun::stoppedMessage();
  }
  model->finishScrollToBottom(message, kind, cancellation);
}

void BrowseModel::refreshHistory() {
  const bool back = panes_[0]->canGoBack();
  const bool forward = panes_[0]->canGoForward();
  if (back != state_.canGoBack) publish(state_.canGoBack, back, Property::canGoBack);
  if (forward != state_.canGoForward) publish(state_.canGoForward, forward, Property::canGoForward);
}

Task<void> BrowseModel::installNetworkGuard(CaptureNavigationScope scope) {
  CaptureNavigationScope installed = std::move(scope);
  std::weak_ptr<BrowseModel*> weak = self_;
  if (invalidated_) throw CancellationError();
  navigationScope_ = installed;
  session_.route(egress_->proxyURI(installed));
  // Held shared: a pane closed meanwhile leaves a closed view that the install leaves alone.
  std::array<std::shared_ptr<WebKitView>, paneCount> views;
  for (std::size_t index = 0; index < paneCount; ++index)
    views[index] = panes_[index]->sharedView();
  for (const auto& view : views) {
    auto installing = WebContentNetworkGuard::install(*view, installed);
    co_await std::move(installing);
    const auto self = weak.lock();
    if (!self || (*self)->invalidated_) throw CancellationError();
  }
  networkGuardInstalled_ = true;
}

void BrowseModel::invalidateObservations() {
  if (invalidated_) return;
  if (guardedLoadTask_) guardedLoadTask_->cancel();
  guardedLoadTask_.reset();
  guardedLoadToken_ = 0;
  followerLoadToken_ = 0;
  stopScrollToBottom();
  cancelLoadSettling();
  for (std::size_t index = 0; index < paneCount; ++index) stopLoadTimer(index);
  invalidated_ = true;
  networkGuardInstalled_ = false;
  for (auto& pane : panes_) pane->close();
}

}  // namespace kvn
