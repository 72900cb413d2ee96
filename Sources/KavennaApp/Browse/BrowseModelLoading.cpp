// Loading and navigation of the browse model: the guarded load, the follower panes, the
// propagation of URL changes between the panes, the loading and settling flags, the navigation
// policy, the retry of a pane that failed to load, and the time limit of a load.

#include <cstdint>
#include <utility>

#include "KavennaApp/Browse/BrowseJavaScriptEvaluator.hpp"
#include "KavennaApp/Browse/BrowseModel.hpp"
#include "KavennaApp/Browse/BrowseScrollBridgeBoundary.hpp"
#include "KavennaApp/Browse/BrowseTypedURL.hpp"
#include "KVNCore/Capture/NavigationFailurePolicy.hpp"
#include "KVNCore/URL/HostSafetyPolicy.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KVNPlatform/Base/Logger.hpp"
#include "KavennaApp/Services/AppLog.hpp"

namespace kvn {

namespace {

std::string guardFailedMessage() {
  return KVNLocalization::text(
      "安全なブラウザ設定を準備できなかったため、ページを開きませんでした。ウインドウを閉じてもう一度お試しください。");
}

std::string paneFailedMessage() {
  return KVNLocalization::text("読み込めなかった面があります。再読み込みをお試しください。");
}

std::string propagationStoppedMessage() {
  return KVNLocalization::text(
      "このページは面ごとに別のURLへ移り続けるため、面のURLをそろえるのを止めました。");
}

// Reads the page's layout (which makes the engine lay it out now) and tells it that the window
// was resized, so that lazily laid out content takes its place before a capture.
constexpr const char* settleScript =
    "try { document.documentElement.getBoundingClientRect(); "
    "window.dispatchEvent(new Event('resize')); return 1; } catch (e) { return -1; }";

std::string absolute(const std::string& url) { return BrowseTypedURL::absoluteString(url); }

// Waits `duration`; false when the task was cancelled meanwhile.
Task<bool> pauseUnlessCancelled(std::chrono::milliseconds duration) {
  bool cancelled = false;
  try {
    auto waiting = sleepFor(duration);
    co_await std::move(waiting);
  } catch (const CancellationError&) {
    cancelled = true;
  }
  co_return !cancelled;
}

}  // namespace

void BrowseModel::load(const std::string& text) {
  if (invalidated_) return;
  const auto url = BrowseTypedURL::fromTypedText(text);
  if (!url) return;
  if (configuration_.rememberTypedCredential) {
    if (const auto credential = BrowseTypedURL::credential(text)) {
      configuration_.rememberTypedCredential(*url, credential->user, credential->password);
    }
  }
  clearQueuedMessage();
  markNavigationStarted();
  CaptureNavigationScope scope{std::optional<std::string_view>(*url)};
  const std::uint64_t token = ++nextToken_;
  guardedLoadToken_ = token;
  if (guardedLoadTask_) guardedLoadTask_->cancel();
  auto cancellation = CancellationState::make();
  guardedLoadTask_ = cancellation;
  auto run = runGuardedLoad(self_, std::move(scope), *url, token);
  std::move(run).start({}, cancellation);
}

Task<void> BrowseModel::runGuardedLoad(std::weak_ptr<BrowseModel*> weak,
                                       CaptureNavigationScope scope, std::string url,
                                       std::uint64_t token) {
  BrowseModel* model = nullptr;
  {
    const auto self = weak.lock();
    if (!self) co_return;
    model = *self;
  }
  bool cancelled = false;
  bool failed = false;
  try {
    auto installing = model->installNetworkGuard(std::move(scope));
    co_await std::move(installing);
  } catch (const CancellationError&) {
    cancelled = true;
  } catch (...) {
    failed = true;
  }
  if (cancelled) co_return;
  const auto self = weak.lock();
  if (!self || (*self)->invalidated_) co_return;
  model = *self;
  // A newer load owns the panes now.
  if (model->guardedLoadToken_ != token) co_return;
  if (failed) {
    model->cancelLoadSettling();
    if (model->state_.isLoading) model->publish(model->state_.isLoading, false, Property::isLoading);
    model->setQueuedMessage(guardFailedMessage(), BrowseMessageKind::error);
    co_return;
  }
  model->syncedURL_ = url;
  model->propagatedURLs_.insert(url);
  model->loadPane(0, url);
  model->scheduleFollowerPaneLoads(url);
  model->refreshLoading();
}

void BrowseModel::markNavigationStarted() {
  followerLoadToken_ = 0;
  paneAutoRetriedURLs_.fill(std::nullopt);
  propagatedURLs_.clear();
  propagationStopped_ = false;
  stopScrollToBottom();
  cancelLoadSettling();
  discardAdjustmentsForNavigation();
  if (!state_.isLoading) publish(state_.isLoading, true, Property::isLoading);
}

void BrowseModel::refreshLoading() {
  if (invalidated_) return;
  const bool wasLoading = state_.isLoading;
  bool loading = false;
  for (const auto& shown : activeIndexedPanes()) loading = loading || paneIsLoading(shown.index);
  if (loading) {
    if (!state_.isLoading) publish(state_.isLoading, true, Property::isLoading);
    cancelLoadSettling();
    return;
  }
  if (state_.isLoading) publish(state_.isLoading, false, Property::isLoading);
  if (wasLoading) beginLoadSettling();
}

void BrowseModel::cancelLoadSettling() {
  if (loadSettlingTask_) loadSettlingTask_->cancel();
  loadSettlingTask_.reset();
  if (state_.isSettlingAfterLoad) {
    publish(state_.isSettlingAfterLoad, false, Property::isSettlingAfterLoad);
  }
}

void BrowseModel::beginLoadSettling() {
  if (loadSettlingTask_) loadSettlingTask_->cancel();
  if (!state_.isSettlingAfterLoad) {
    publish(state_.isSettlingAfterLoad, true, Property::isSettlingAfterLoad);
  }
  auto cancellation = CancellationState::make();
  loadSettlingTask_ = cancellation;
  auto run = runLoadSettling(self_, cancellation);
  std::move(run).start({}, cancellation);
}

Task<void> BrowseModel::runLoadSettling(std::weak_ptr<BrowseModel*> weak,
                                        std::shared_ptr<CancellationState> cancellation) {
  const auto alive = [&weak]() -> BrowseModel* {
    const auto self = weak.lock();
    return self && !(*self)->invalidated_ ? *self : nullptr;
  };
  // Whoever cancels the settling resets its flag.
  auto pausing = pauseUnlessCancelled(settleBeforeScript);
  if (!co_await std::move(pausing)) co_return;
  BrowseModel* model = alive();
  if (!model) co_return;
  std::vector<std::shared_ptr<WebKitView>> views;
  for (const auto& shown : model->activeIndexedPanes()) views.push_back(shown.pane->sharedView());
  const std::string world(BrowseScrollBridgeBoundary::contentWorld);
  for (const auto& view : views) {
    try {
      auto evaluating = BrowseJavaScriptEvaluator::evaluate(settleScript, *view, world);
      co_await std::move(evaluating);
    } catch (...) {
      // A page whose scripts fail or hang still settles.
    }
    if (cancellation->isCancelled()) co_return;
  }
  auto settling = pauseUnlessCancelled(settleAfterScript);
  if (!co_await std::move(settling)) co_return;
  model = alive();
  if (!model || model->loadSettlingTask_ != cancellation) co_return;
  model->loadSettlingTask_.reset();
  model->publish(model->state_.isSettlingAfterLoad, false, Property::isSettlingAfterLoad);
}

void BrowseModel::handleURLChange(std::size_t index) {
  if (invalidated_) return;
  // A pane whose load failed has gone back to the page it showed before, behind its failure:
  // the window still stands on the address that failed, which the field keeps and a reload
  // tries again, and the other panes are not sent back.
  if (paneFailure(index)) return;
  const std::string url = panes_[index]->url();
  if (url.empty() || !HostSafetyPolicy::isAllowedCaptureURL(url)) return;
  if (index == 0) {
    publish(state_.currentURL, std::optional<std::string>(url), Property::currentURL);
    publish(state_.urlText, url, Property::urlText);
  } else if (!state_.currentURL) {
    publish(state_.currentURL, std::optional<std::string>(url), Property::currentURL);
  }
  propagateURL(index, url);
}

void BrowseModel::propagateURL(std::size_t index, const std::string& url) {
  const std::string target = absolute(url);
  if (syncedURL_ == target) return;
  // A hidden pane does not lead, and neither does a follower on a load the window started: a
  // site that sends narrow windows elsewhere would otherwise pull every pane after it and back.
  if (!leads(index)) return;
  if (propagationStopped_) return;
  if (!propagatedURLs_.insert(target).second) {
    propagationStopped_ = true;
    setQueuedMessage(propagationStoppedMessage(), BrowseMessageKind::warning);
    return;
  }
  discardAdjustmentsForNavigation();
  syncedURL_ = target;
  for (const auto& shown : activeIndexedPanes()) {
    if (shown.index != index && !paneShowsOrLoads(shown.index, target)) loadPane(shown.index, url);
  }
}

bool BrowseModel::leads(std::size_t index) const {
  return isActive(index) && (index == 0 || userLed_[index]);
}

void BrowseModel::followFailedNavigation(std::size_t index, const std::string& url) {
  if (url.empty() || !HostSafetyPolicy::isAllowedCaptureURL(url) || !leads(index)) return;
  // The pane that failed is back on its old page by now, so its own change of URL never
  // reached the window, or reached it only when the engine reported it while still loading.
  if (state_.currentURL != url) {
    publish(state_.currentURL, std::optional<std::string>(url), Property::currentURL);
  }
  if (state_.urlText != url) publish(state_.urlText, url, Property::urlText);
  propagateURL(index, url);
  refreshLoading();
}

void BrowseModel::scheduleFollowerPaneLoads(const std::string& url) {
  if (!state_.responsivePanesLoaded) return;
  const std::uint64_t token = ++nextToken_;
  followerLoadToken_ = token;
  auto run = runFollowerLoads(self_, url, token);
  std::move(run).start({});
}

Task<void> BrowseModel::runFollowerLoads(std::weak_ptr<BrowseModel*> weak, std::string url,
                                         std::uint64_t token) {
  // The model, while it exists and this schedule is its newest.
  const auto current = [&weak, token]() -> BrowseModel* {
    const auto self = weak.lock();
    if (!self || (*self)->invalidated_ || (*self)->followerLoadToken_ != token) return nullptr;
    return *self;
  };
  const auto deadline = std::chrono::steady_clock::now() + followerDeadline;
  const std::string target = absolute(url);
  for (;;) {
    BrowseModel* model = current();
    if (!model) co_return;
    WebKitBrowsePane& pc = model->webPC();
    const bool pcStillOnItsWay =
        model->paneIsLoading(0) && (pc.url().empty() || absolute(pc.url()) != target);
    if (!pcStillOnItsWay || std::chrono::steady_clock::now() >= deadline) break;
    auto polling = sleepFor(followerPoll);
    co_await std::move(polling);
  }
  auto waiting = sleepFor(followerDelay);
  co_await std::move(waiting);
  BrowseModel* model = current();
  if (!model) co_return;
  std::vector<std::size_t> followers;
  if (model->state_.tabletPaneLoaded) followers.push_back(1);
  if (model->state_.responsivePanesLoaded) followers.push_back(2);
  for (const auto index : followers) {
    if (!model->paneShowsOrLoads(index, target)) model->loadPane(index, url);
  }
  model->refreshLoading();
}

void BrowseModel::reload() {
  if (invalidated_) return;
  markNavigationStarted();
  const auto additional = additionalPaneURL();
  for (const auto& shown : activeIndexedPanes()) {
    // A pane whose last load failed loads the window's page again rather than the older page
    // it may still show.
    if (shown.pane->hasCurrentHistoryItem() && !paneFailure(shown.index)) {
      userLed_[shown.index] = false;
      beginPaneLoad(shown.index);
      shown.pane->reload();
    } else if (additional) {
      loadPane(shown.index, *additional);
    }
  }
  std::string leader = state_.currentURL.value_or(webPC().url());
  if (!leader.empty()) scheduleFollowerPaneLoads(leader);
  refreshLoading();
}

void BrowseModel::goBack() { stepThroughHistory(/*back=*/true); }

void BrowseModel::goForward() { stepThroughHistory(/*back=*/false); }

void BrowseModel::stepThroughHistory(bool back) {
  if (invalidated_) return;
  markNavigationStarted();
  for (const auto& shown : activeIndexedPanes()) {
    userLed_[shown.index] = false;
    if (back ? !shown.pane->canGoBack() : !shown.pane->canGoForward()) continue;
    beginPaneLoad(shown.index);
    if (back) {
      shown.pane->goBack();
    } else {
      shown.pane->goForward();
    }
  }
  refreshLoading();
}

std::optional<std::string> BrowseModel::additionalPaneURL() const {
  if (const auto target = captureTargetURL()) return BrowseTypedURL::fromTypedText(*target);
  return BrowseTypedURL::fromTypedText(state_.urlText);
}

void BrowseModel::loadPane(std::size_t index, const std::string& url) {
  userLed_[index] = false;
  beginPaneLoad(index);
  panes_[index]->load(url);
}

void BrowseModel::beginPaneLoad(std::size_t index) {
  const bool hadFailure = paneFailure(index).has_value();
  ++paneLoadSerial_[index];
  loadGivenUp_[index] = false;
  startLoadTimer(index);
  if (hadFailure) propertyChanged_.emit(Property::paneFailures);
}

bool BrowseModel::paneShowsOrLoads(std::size_t index, const std::string& url) const {
  const std::string shown = panes_[index]->url();
  // A pane whose load failed keeps the URL it tried without showing it.
  return !shown.empty() && absolute(shown) == url && !paneFailure(index);
}

bool BrowseModel::decideNavigation(std::size_t index, const WebKitNavigationRequest& request) {
  if (invalidated_ || !networkGuardInstalled_) return false;
  if (request.opensNewWindow) return false;
  if (!navigationScope_.allowsNavigation(request.url)) return false;
  // A navigation the user starts in a pane is a new navigation: that pane leads from now on,
  // and URLs seen before may be visited again.
  if (request.isUserGesture && !request.isRedirect) {
    userLed_[index] = true;
    propagatedURLs_.clear();
    propagationStopped_ = false;
  }
  return true;
}

void BrowseModel::handlePaneProvisionalLoadFailure(std::size_t index, const WebKitLoadError& error,
                                                   std::uint64_t serial) {
  if (invalidated_ || NavigationFailurePolicy::isIgnorableFailure(error.domain, error.code)) return;
  const std::string shown = panes_[index]->url();
  const std::string tried = shown.empty() ? syncedURL_.value_or("") : shown;
  BrowsePaneFailure failure = BrowsePaneFailure::loadFailed(tried, error);
  // The pane says why in the user's words; the engine's own, which may tell only of the window's
  // proxy, are kept for a diagnosis.
  AppLog::capture().info(KVNLocalization::text(
      "取り込みブラウザ: ページを読み込めませんでした: %@（%@ %lld: %@）",
      {LogPrivacy::url(failure.url), error.domain, static_cast<std::int64_t>(error.code),
       LogPrivacy::value(error.message)}));
  const std::string failedURL = failure.url;
  const bool current = serial == paneLoadSerial_[index];
  recordPaneFailure(index, std::move(failure), serial);
  // A navigation begun in a pane (a link followed, a redirect) that fails there is the
  // window's navigation all the same, as when it succeeds: the window stands on the address
  // that failed, and the other shown panes try it too, so that each says why it shows no page
  // rather than one pane failing while the others still look ready on the old page.
  if (current) followFailedNavigation(index, failedURL);
  handlePaneLoadFailure(index);
}

void BrowseModel::recordPaneFailure(std::size_t index, BrowsePaneFailure failure,
                                    std::uint64_t serial) {
  // A load that began since the failure was reported has the pane now.
  if (serial != paneLoadSerial_[index]) return;
  // The engine fails a load that the end of the network process cut off as an internal error of
  // its own, which the end explains.
  const auto& networkEnd = networkEnds_[index];
  const bool networkEnded = networkEnd && networkEnd->serial == serial && !failure.processEnd &&
                            failure.cause == BrowsePaneFailure::Cause::other;
  if (networkEnded) failure = BrowsePaneFailure::processEnded(failure.url, networkEnd->reason);
  paneFailures_[index] = RecordedFailure{.serial = serial, .failure = std::move(failure)};
  propertyChanged_.emit(Property::paneFailures);
  // The message the bar shows belongs to the page before; a success it tells ("loaded to the
  // bottom", "loaded for tablet as well") must not stand beside a pane that failed. The end of
  // the network process that failed this load stays said. A capture under way keeps its own
  // message.
  if (!isActive(index) || state_.isBusy) return;
  if (networkEnded) {
    setQueuedMessage(BrowsePaneFailure::processEndReason(networkEnd->reason),
                     BrowseMessageKind::error);
  } else {
    clearQueuedMessage();
  }
}

// A page whose process ended is not loaded again by itself: a page that took more memory than
// it may would only take it again. A capture under way fails on it and says so itself.
void BrowseModel::handlePaneProcessEnd(std::size_t index, WebKitProcessTermination reason,
                                       std::uint64_t serial) {
  if (invalidated_) return;
  const std::string shown = panes_[index]->url();
  const std::string url = shown.empty() ? syncedURL_.value_or("") : shown;
  recordPaneFailure(index, BrowsePaneFailure::processEnded(url, reason), serial);
  if (isActive(index) && !state_.isBusy) {
    setQueuedMessage(paneFailedMessage(), BrowseMessageKind::error);
  }
}

// Every pane of every window is told. The page a pane shows lives in its own web process and
// stays, and can be captured: the engine starts a new network process for the next request.
// Only a load under way was lost, and the engine fails it itself, before or after this notice;
// a load that goes on regardless is left alone.
void BrowseModel::handleNetworkProcessEnd(std::size_t index, WebKitProcessTermination reason,
                                          std::uint64_t serial) {
  if (invalidated_) return;
  networkEnds_[index] = NetworkEnd{.serial = serial, .reason = reason};
  if (const auto failure = paneFailure(index); failure && !failure->processEnd) {
    recordPaneFailure(index, *failure, serial);
  }
  if (!state_.isBusy) {
    setQueuedMessage(BrowsePaneFailure::processEndReason(reason), BrowseMessageKind::error);
  }
}

void BrowseModel::handlePaneLoadFailure(std::size_t index) {
  if (invalidated_) return;
  WebKitBrowsePane& pane = *panes_[index];
  if (pane.hasCurrentHistoryItem()) return;
  if (!isActive(index) || !syncedURL_) return;
  const std::string url = *syncedURL_;
  if (paneAutoRetriedURLs_[index] == url) {
    setQueuedMessage(paneFailedMessage(), BrowseMessageKind::error);
    return;
  }
  paneAutoRetriedURLs_[index] = url;
  auto run = runRetry(self_, index, url);
  std::move(run).start({});
}

Task<void> BrowseModel::runRetry(std::weak_ptr<BrowseModel*> weak, std::size_t index,
                                 std::string url) {
  auto waiting = sleepFor(retryDelay);
  co_await std::move(waiting);
  const auto self = weak.lock();
  if (!self || (*self)->invalidated_) co_return;
  BrowseModel* model = *self;
  WebKitBrowsePane& pane = *model->panes_[index];
  if (model->syncedURL_ != url || !model->isActive(index) || model->paneIsLoading(index) ||
      pane.hasCurrentHistoryItem()) {
    co_return;
  }
  model->loadPane(index, url);
  model->refreshLoading();
}

void BrowseModel::watchLoadTime(std::size_t index) {
  if (invalidated_) return;
  if (!panes_[index]->isLoading()) {
    stopLoadTimer(index);
    loadGivenUp_[index] = false;
  } else if (!loadTimers_[index] && !loadGivenUp_[index]) {
    // A load the page or the user started in the pane.
    startLoadTimer(index);
  }
}

void BrowseModel::startLoadTimer(std::size_t index) {
  stopLoadTimer(index);
  auto cancellation = CancellationState::make();
  loadTimers_[index] = cancellation;
  auto run = runLoadTimer(self_, index, configuration_.loadTimeout, cancellation);
  std::move(run).start({}, cancellation);
}

void BrowseModel::stopLoadTimer(std::size_t index) {
  if (loadTimers_[index]) loadTimers_[index]->cancel();
  loadTimers_[index].reset();
}

Task<void> BrowseModel::runLoadTimer(std::weak_ptr<BrowseModel*> weak, std::size_t index,
                                     std::chrono::milliseconds timeout,
                                     std::shared_ptr<CancellationState> cancellation) {
  auto pausing = pauseUnlessCancelled(timeout);
  if (!co_await std::move(pausing)) co_return;
  const auto self = weak.lock();
  if (!self || (*self)->invalidated_) co_return;
  BrowseModel* model = *self;
  if (model->loadTimers_[index] != cancellation) co_return;
  model->loadTimers_[index].reset();
  WebKitBrowsePane& pane = *model->panes_[index];
  // A load that ended shows its page or has its failure; one that never began shows neither.
  const bool neverBegan = !model->paneIsLoading(index) && !pane.hasCurrentHistoryItem() &&
                          !model->paneFailure(index) && model->isActive(index);
  if (!model->paneIsLoading(index) && !neverBegan) co_return;
  // The engine has no time limit of its own: the load is stopped and counts as failed. The
  // engine ignores a stop of a request that has not started yet and then goes on reporting it
  // as loading, so the window stops waiting for this load whatever the engine does.
  const std::string tried = pane.url().empty() ? model->syncedURL_.value_or("") : pane.url();
  model->loadGivenUp_[index] = pane.isLoading();
  pane.stopLoading();
  model->recordPaneFailure(index, BrowsePaneFailure::timedOut(tried),
                           model->paneLoadSerial_[index]);
  model->handlePaneLoadFailure(index);
  model->refreshLoading();
}

}  // namespace kvn
