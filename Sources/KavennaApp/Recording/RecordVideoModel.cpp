#include "KavennaApp/Recording/RecordVideoModel.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "KavennaApp/Browse/BrowsePaneFailure.hpp"
#include "KavennaApp/Browse/BrowseTypedURL.hpp"
#include "KVNCaptureKit/Engine/CapturePageAppearancePolicy.hpp"
#include "KVNCaptureKit/Engine/CapturePageScripts.hpp"
#include "KVNCaptureKit/Engine/WebContentNetworkGuard.hpp"
#include "KVNCaptureKit/Engine/WebViewUserAgentPolicy.hpp"
#include "KVNCaptureKit/Video/WebKitCallWatchdog.hpp"
#include "KVNCore/URL/URLNormalizer.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"

namespace kvn {

namespace {

using Clock = std::chrono::steady_clock;

const std::string layoutScript =
    "(function(){try{\n"
    "  document.documentElement.getBoundingClientRect();\n"
    "  window.dispatchEvent(new Event('resize'));\n"
    "  return 1;\n"
    "}catch(e){return -1;}})();";
const std::string heightScript =
    "Math.max(document.body ? document.body.scrollHeight : 0, document.documentElement.scrollHeight)";
const std::string viewportScript = "window.innerHeight";
const std::string resetScript = "window.scrollTo(0, 0);";

constexpr std::int64_t largestPageHeight = 200000;

std::shared_ptr<WebEgress> egressOf(const RecordVideoModel::Configuration& configuration) {
  return configuration.egress ? configuration.egress : WebEgress::shared();
}

// Sleeps, ignoring a cancellation (the caller looks for it afterwards).
Task<void> pause(std::chrono::nanoseconds duration) {
  auto sleeping = sleepFor(duration);
  try {
    co_await std::move(sleeping);
  } catch (const CancellationError&) {
  }
}

Task<bool> isCancelled() {
  auto state = co_await currentCancellation();
  co_return state && state->isCancelled();
}

}  // namespace

RecordVideoModel::RecordVideoModel(Configuration configuration)
    : configuration_(std::move(configuration)),
      egress_(egressOf(configuration_)),
      // Until a page's scope is installed the session's route authorises no internal origin.
      session_(egress_->proxyURI(CaptureNavigationScope())),
      urlText_(configuration_.initialURL),
      currentURLText_(configuration_.initialURL),
      pageAppearance_(configuration_.pageAppearance) {
  if (!configuration_.applyPageAppearance) {
    configuration_.applyPageAppearance = &CapturePageAppearancePolicy::apply;
  }
  const VideoRecordSettings motion = configuration_.motion.clamped();
  widthPoints_ = configuration_.widths.points(ResponsiveWidth::pc);
  viewportHeight_ = configuration_.widths.viewportHeightPoints(ResponsiveWidth::pc);
  initialHold_ = motion.initialHoldSeconds;
  scrollStep_ = motion.scrollStepPoints;
  dwell_ = motion.dwellSeconds;
  endHold_ = motion.endHoldSeconds;
  fps_ = motion.fps;

  pane_ = WebKitBrowsePane::make(WebKitBrowsePane::Options{
      .networkSession = session_.get(),
      .applicationNameForUserAgent = std::string(WebViewUserAgentPolicy::applicationNameForUserAgent),
      .scriptWorlds = {},
      .memoryBudget = {},
  });
  configuration_.applyPageAppearance(pageAppearance_);
  std::weak_ptr<RecordVideoModel*> weak = self_;
  BrowseModel::AuthenticationHandler authenticate = configuration_.authenticate;
  pane_->setDelegate(WebKitBrowsePane::Delegate{
      .decideNavigation =
          [weak](const WebKitNavigationRequest& request) {
            const auto self = weak.lock();
            return self && (*self)->decideNavigation(request);
          },
      .provisionalLoadFailed = {},
      // The page's own Basic and Digest challenges go to the login prompt; any other kind, a
      // proxy's, and one of another origin than the page is cancelled.
      .authenticate =
          [weak, authenticate](const WebKitAuthenticationChallenge& challenge,
                               WebKitBrowsePane::AuthenticationAnswer answer) {
            const auto self = weak.lock();
            const bool promptable = challenge.method == "basic" || challenge.method == "digest";
            if (self && authenticate && promptable && !challenge.isForProxy &&
                BrowseModel::isPageOrigin(challenge, (*self)->pane_->url())) {
              authenticate(challenge, std::move(answer));
            } else {
              answer(std::nullopt);
            }
          },
      .urlChanged =
          [weak] {
            postToMainContext([weak] {
              if (const auto self = weak.lock()) (*self)->refreshCurrentURLFromWebView();
            });
          },
      .loadingChanged =
          [weak] {
            postToMainContext([weak] {
              const auto self = weak.lock();
              if (!self) return;
              RecordVideoModel& model = **self;
              // A page loading again has a process of its own again; the end of the last one
              // is no longer news.
              if (model.pageProcessEnd_ && model.pane_->isLoading()) {
                model.pageProcessEnd_.reset();
                model.statusMessage_.reset();
              }
              model.refreshCurrentURLFromWebView();
              // A finished navigation lays the page out again at the recording size.
              if (!model.invalidated_ && !model.pane_->isLoading()) model.scheduleLayoutRefresh();
              model.announce();
            });
          },
      .historyChanged =
          [weak] {
            postToMainContext([weak] {
              if (const auto self = weak.lock()) (*self)->announce();
            });
          },
      .webProcessTerminated =
          [weak](WebKitProcessTermination reason) {
            postToMainContext([weak, reason] {
              if (const auto self = weak.lock()) (*self)->handlePageProcessEnd(reason);
            });
          },
  });
  load(configuration_.initialURL);
}

RecordVideoModel::~RecordVideoModel() {
  invalidateWebView();
  self_.reset();
}

bool RecordVideoModel::decideNavigation(const WebKitNavigationRequest& request) const {
  if (invalidated_ || request.opensNewWindow) return false;
  return navigationScope_.allowsNavigation(request.url);
}

// ---- Published state ----

void RecordVideoModel::setURLText(std::string text) {
  if (text == urlText_) return;
  urlText_ = std::move(text);
  announce();
}

void RecordVideoModel::setBusy(bool busy) {
  if (busy == isBusy_) return;
  isBusy_ = busy;
  announce();
}

void RecordVideoModel::setProgress(double progress) {
  progress_ = progress;
  announce();
}

void RecordVideoModel::setStatusMessage(std::optional<std::string> message) {
  if (message == statusMessage_) return;
  statusMessage_ = std::move(message);
  announce();
}

void RecordVideoModel::setReloadBeforeRecord(bool on) {
  if (on == reloadBeforeRecord_) return;
  reloadBeforeRecord_ = on;
  announce();
}

void RecordVideoModel::setInitialHold(double seconds) {
  initialHold_ = seconds;
  announce();
}

void RecordVideoModel::setScrollStep(std::int64_t points) {
  scrollStep_ = points;
  announce();
}

void RecordVideoModel::setDwell(double seconds) {
  dwell_ = seconds;
  announce();
}

void RecordVideoModel::setEndHold(double seconds) {
  endHold_ = seconds;
  announce();
}

void RecordVideoModel::setFps(std::int64_t fps) {
  fps_ = fps;
  announce();
}

void RecordVideoModel::setWidthPoints(std::int64_t points) {
  widthPoints_ = points;
  const auto width = configuration_.widths.widthWithPoints(points);
  viewportHeight_ = configuration_.widths.viewportHeightPoints(width ? *width : ResponsiveWidth::pc);
  scheduleLayoutRefresh();
  announce();
}

void RecordVideoModel::setPageAppearance(CapturePageAppearance appearance) {
  if (appearance == pageAppearance_) return;
  pageAppearance_ = appearance;
  configuration_.applyPageAppearance(appearance);
  announce();
}

// ---- Pages ----

void RecordVideoModel::load(const std::string& text) {
  if (invalidated_) return;
  const auto url = BrowseTypedURL::fromTypedText(text);
  if (!url) return;
  navigationScope_ = CaptureNavigationScope(std::optional<std::string_view>(*url));
  urlText_ = *url;
  currentURLText_ = *url;
  isNetworkGuardReady_ = false;
  statusMessage_ = KVNLocalization::text("安全なブラウザ設定を準備中…");
  cancelLayoutRefresh();
  const std::uint64_t token = ++nextToken_;
  guardedLoadToken_ = token;
  if (guardedLoadTask_) guardedLoadTask_->cancel();
  auto cancellation = CancellationState::make();
  guardedLoadTask_ = cancellation;
  announce();
  auto run = runGuardedLoad(self_, navigationScope_, *url, token);
  std::move(run).start({}, cancellation);
}

Task<void> RecordVideoModel::runGuardedLoad(std::weak_ptr<RecordVideoModel*> weak,
                                            CaptureNavigationScope scope, std::string url,
                                            std::uint64_t token) {
  std::shared_ptr<WebKitView> view;
  {
    const auto self = weak.lock();
    if (!self || (*self)->invalidated_) co_return;
    RecordVideoModel& model = **self;
    // The session's route admits the scope's origin from now on; the content rule list below
    // is installed before anything loads.
    model.session_.route(model.egress_->proxyURI(scope));
    view = model.pane_->sharedView();
  }
  bool failed = false;
  try {
    auto installing = WebContentNetworkGuard::install(*view, scope);
    co_await std::move(installing);
  } catch (const CancellationError&) {
    co_return;
  } catch (...) {
    failed = true;
  }
  const auto self = weak.lock();
  if (!self || (*self)->invalidated_) co_return;
  RecordVideoModel& model = **self;
  if (model.guardedLoadToken_ != token) co_return;
  if (failed) {
    model.setStatusMessage(KVNLocalization::text(
        "安全なブラウザ設定を準備できなかったため、ページを開きませんでした。ウインドウを閉じてもう一度お試しください。"));
    co_return;
  }
  model.isNetworkGuardReady_ = true;
  model.statusMessage_.reset();
  model.pane_->load(url);
  model.announce();
}

void RecordVideoModel::goBack() {
  if (!invalidated_) pane_->goBack();
}

void RecordVideoModel::goForward() {
  if (!invalidated_) pane_->goForward();
}

void RecordVideoModel::reload() {
  if (!invalidated_ && isNetworkGuardReady_) pane_->reload();
}

void RecordVideoModel::refreshCurrentURLFromWebView() {
  if (invalidated_) return;
  std::string url = pane_->url();
  if (url.empty()) url = urlText_;
  if (url == currentURLText_) return;
  currentURLText_ = std::move(url);
  announce();
}

void RecordVideoModel::scheduleLayoutRefresh() {
  if (invalidated_) return;
  cancelLayoutRefresh();
  const std::uint64_t token = ++nextToken_;
  layoutRefreshToken_ = token;
  auto cancellation = CancellationState::make();
  layoutRefreshTask_ = cancellation;
  auto run = runLayoutRefresh(self_, token, pane_->url());
  std::move(run).start({}, cancellation);
}

Task<void> RecordVideoModel::runLayoutRefresh(std::weak_ptr<RecordVideoModel*> weak,
                                              std::uint64_t token, std::string notedURL) {
  auto waiting = sleepFor(std::chrono::milliseconds(550));
  co_await std::move(waiting);
  {
    const auto self = weak.lock();
    if (!self || (*self)->invalidated_ || (*self)->layoutRefreshToken_ != token) co_return;
    if (!notedURL.empty() && (*self)->pane_->url() != notedURL) co_return;
  }
  RecordVideoModel* model = *weak.lock();
  auto refreshing = model->refreshLayoutNow();
  co_await std::move(refreshing);
  const auto self = weak.lock();
  if (self && (*self)->layoutRefreshToken_ == token) {
    (*self)->layoutRefreshTask_.reset();
    (*self)->layoutRefreshToken_ = 0;
  }
}

void RecordVideoModel::cancelLayoutRefresh() {
  if (layoutRefreshTask_) layoutRefreshTask_->cancel();
  layoutRefreshTask_.reset();
  layoutRefreshToken_ = 0;
}

Task<void> RecordVideoModel::refreshLayoutNow() {
  auto evaluating = evaluatePageScript(layoutScript);
  co_await std::move(evaluating);
  auto settling = pause(std::chrono::milliseconds(150));
  co_await std::move(settling);
}

VideoRecordSettings RecordVideoModel::settings() const {
  return VideoRecordSettings{
      .width = widthPoints_,
      .viewportHeight = viewportHeight_,
      .initialHoldSeconds = initialHold_,
      .scrollStepPoints = scrollStep_,
      .dwellSeconds = dwell_,
      .endHoldSeconds = endHold_,
      .fps = fps_,
  }
      .clamped();
}

bool RecordVideoModel::isOnItemPage() const {
  return URLNormalizer::normalize(configuration_.initialURL) == URLNormalizer::normalize(currentURLText_);
}

bool RecordVideoModel::canRecordCurrentPage() const {
  return !isBusy_ && !isPreviewing_ && isNetworkGuardReady_ && isOnItemPage() && !pageProcessEnd_;
}

std::optional<std::string> RecordVideoModel::pageProcessEndReason() const {
  if (!pageProcessEnd_) return std::nullopt;
  return BrowsePaneFailure::processEndReason(*pageProcessEnd_);
}

void RecordVideoModel::handlePageProcessEnd(WebKitProcessTermination reason) {
  if (invalidated_) return;
  // The network process loads for every window. The page shown here lives in a process of its
  // own and stays, and a recording takes its frames without the network: only a load under way
  // was lost, which the window says unless a recording or preview says what it does.
  if (isNetworkProcessEnd(reason)) {
    if (!isBusy_ && !isPreviewing_) {
      statusMessage_ = BrowsePaneFailure::processEndReason(reason);
      announce();
    }
    return;
  }
  pageProcessEnd_ = reason;
  cancelLayoutRefresh();
  statusMessage_ = KVNLocalization::text("録画に失敗しました: %@", {*pageProcessEndReason()});
  announce();
}

std::optional<std::string> RecordVideoModel::differentURLWarningText() const {
  if (isOnItemPage()) return std::nullopt;
  return KVNLocalization::text(
      "詳細ページと違うURLです。動画はこの詳細ページに保存されるため、元のURLへ戻すまで録画できません。");
}

Task<void> RecordVideoModel::reloadAndWait(double timeout) {
  cancelLayoutRefresh();
  pane_->reload();
  auto first = pause(std::chrono::milliseconds(250));
  co_await std::move(first);
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(timeout));
  while (!invalidated_ && pane_->isLoading() && Clock::now() < deadline) {
    auto polling = pause(std::chrono::milliseconds(100));
    co_await std::move(polling);
  }
  auto settling = pause(std::chrono::milliseconds(300));
  co_await std::move(settling);
  auto asking = isCancelled();
  if (co_await std::move(asking) || invalidated_) co_return;
  cancelLayoutRefresh();
  auto refreshing = refreshLayoutNow();
  co_await std::move(refreshing);
}

Task<WebKitScriptResult> RecordVideoModel::evaluatePageScript(std::string script) {
  if (invalidated_) co_return std::nullopt;
  std::shared_ptr<WebKitView> view = pane_->sharedView();
  std::function<void(WebKitCallWatchdog::Completion<WebKitScriptResult>)> start =
      [view, script = std::move(script)](WebKitCallWatchdog::Completion<WebKitScriptResult> done) {
        view->evaluateJavaScript(script, scriptWorld, [done](Outcome<WebKitScriptResult> outcome) {
          if (outcome.error) {
            done(std::nullopt);
            return;
          }
          done(std::move(*outcome.value));
        });
      };
  auto waiting = WebKitCallWatchdog::run<WebKitScriptResult>(configuration_.scriptLimit, std::move(start));
  auto answer = co_await std::move(waiting);
  co_return answer ? *answer : std::nullopt;
}

Task<std::optional<std::int64_t>> RecordVideoModel::intFromJS(std::string script) {
  auto evaluating = evaluatePageScript(std::move(script));
  const WebKitScriptResult value = co_await std::move(evaluating);
  if (!value || !value->is_number() || value->is_boolean()) co_return std::nullopt;
  const double number = value->get<double>();
  if (!std::isfinite(number) || number < 0 || number > static_cast<double>(largestPageHeight)) {
    co_return std::nullopt;
  }
  co_return static_cast<std::int64_t>(std::round(number));
}

Task<void> RecordVideoModel::previewMotion() {
  if (isBusy_ || isPreviewing_) co_return;
  isPreviewing_ = true;
  announce();
  std::weak_ptr<RecordVideoModel*> weak = self_;
  // Whatever way the preview ends, the page goes back to the top and the state to idle.
  struct Ending {
    std::weak_ptr<RecordVideoModel*> weak;
    ~Ending() {
      const auto self = weak.lock();
      if (!self) return;
      RecordVideoModel& model = **self;
      if (!model.invalidated_) {
        model.pane_->view().evaluateJavaScript(resetScript, scriptWorld,
                                               [](Outcome<WebKitScriptResult>) {});
      }
      model.isPreviewing_ = false;
      // The end of the page's process stays said.
      if (!model.pageProcessEnd_) model.statusMessage_.reset();
      model.announce();
    }
  } ending{weak};

  if (reloadBeforeRecord_) {
    setStatusMessage(KVNLocalization::text("再読み込み中…（この後の動きを確認します）"));
    auto reloading = reloadAndWait(12);
    co_await std::move(reloading);
  }
  auto asking = isCancelled();
  if (co_await std::move(asking) || invalidated_) co_return;
  setStatusMessage(KVNLocalization::text("動きを確認中…（この設定で録画されます）"));

  auto styling = evaluatePageScript(CapturePageScripts::captureStyle);
  co_await std::move(styling);
  const VideoRecordSettings motion = settings();
  auto measuringContent = intFromJS(heightScript);
  const std::int64_t content =
      std::min(largestPageHeight, (co_await std::move(measuringContent)).value_or(motion.viewportHeight));
  auto measuringInner = intFromJS(viewportScript);
  const std::int64_t inner = (co_await std::move(measuringInner)).value_or(motion.viewportHeight);
  const std::int64_t maxScroll = std::max<std::int64_t>(0, content - inner);
  const double duration = motion.estimatedDuration(content);
  const auto start = Clock::now();
  const auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  while (elapsed() <= duration) {
    auto check = isCancelled();
    if (co_await std::move(check) || invalidated_ || isBusy_) co_return;
    const std::int64_t y = motion.scrollY(elapsed(), maxScroll);
    auto scrolling = evaluatePageScript(ScrollVideoRecorder::scrollScript(y));
    co_await std::move(scrolling);
    auto frame = sleepFor(std::chrono::nanoseconds(33'333'333));
    try {
      co_await std::move(frame);
    } catch (const CancellationError&) {
      co_return;
    }
  }
}

void RecordVideoModel::invalidateWebView() {
  if (invalidated_) return;
  cancelLayoutRefresh();
  if (guardedLoadTask_) guardedLoadTask_->cancel();
  guardedLoadTask_.reset();
  guardedLoadToken_ = 0;
  pane_->stopLoading();
  invalidated_ = true;
  isNetworkGuardReady_ = false;
  pane_->close();
}

}  // namespace kvn
