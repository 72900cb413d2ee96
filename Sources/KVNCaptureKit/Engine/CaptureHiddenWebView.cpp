#include "KVNCaptureKit/Engine/CaptureHiddenWebView.hpp"

#include <chrono>

#include <webkit/webkit.h>

#include "KVNCaptureKit/Engine/CaptureInternalError.hpp"
#include "KVNCaptureKit/Engine/CapturePageAppearancePolicy.hpp"
#include "KVNCaptureKit/Engine/WebContentNetworkGuard.hpp"
#include "KVNCaptureKit/Engine/WebViewUserAgentPolicy.hpp"
#include "KVNCaptureKit/Fetch/KVNLog.hpp"
#include "KVNCore/Records/CaptureScale.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KVNPlatform/WebKit/WebKitNetworkProxy.hpp"

namespace kvn {

namespace {

// The page a prepared view shows until it is taken: no request leaves the web process for it.
constexpr const char* blankPageURL = "about:blank";

// The page is painted in the web process without GPU compositing. Snapshots are painted the
// same way whatever the policy (captures come out pixel for pixel the same), but composited
// rendering of a view nobody looks at keeps the web process, and GTK drawing what it sends,
// busy on every frame; without a GPU (a virtual display, a remote desktop) that is a software
// renderer taking several cores for the whole capture.
void paintWithoutCompositing(WebKitView& view) {
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view.webView()),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

std::exception_ptr internalError(CaptureInternalError::Case value) {
  return std::make_exception_ptr(CaptureInternalError(value));
}

// The page-load time limit: a plain sleep that the owner cancels when the load ends first. The
// sleep is held in a local rather than awaited as a temporary: GCC 12 destroys a temporary of a
// co_await expression twice when the awaited task ends with an exception (the cancellation).
Task<void> pageTimer(std::chrono::nanoseconds duration) {
  Task<void> sleeping = sleepFor(duration);
  co_await std::move(sleeping);
}

std::chrono::nanoseconds secondsToNanoseconds(double seconds) {
  // A day bounds the conversion; no page wait comes near it.
  constexpr double maximumSeconds = 86400;
  const double clamped = seconds > 0 ? std::min(seconds, maximumSeconds) : 0.0;
  return std::chrono::nanoseconds(static_cast<std::int64_t>(clamped * 1e9));
}

}  // namespace

CaptureHiddenWebView::CaptureHiddenWebView(WebKitNetworkSession* dataStore,
                                           std::shared_ptr<WebEgress> egress)
    : dataStore_(dataStore ? static_cast<WebKitNetworkSession*>(g_object_ref(dataStore)) : nullptr),
      egress_(egress ? std::move(egress) : WebEgress::shared()),
      self_(std::make_shared<CaptureHiddenWebView*>(this)) {}

CaptureHiddenWebView::~CaptureHiddenWebView() {
  teardown();
  discardPreparedWebView();
  self_.reset();
  if (dataStore_) g_object_unref(dataStore_);
}

WebKitViewDelegate CaptureHiddenWebView::makeDelegate() {
  std::weak_ptr<CaptureHiddenWebView*> weak = self_;
  WebKitViewDelegate delegate;
  delegate.decideNavigation = [weak](const WebKitNavigationRequest& request) {
    const auto self = weak.lock();
    if (!self || request.opensNewWindow) return false;
    return (*self)->scope_.allowsNavigation(request.url);
  };
  delegate.decideResponse = [weak](const WebKitNavigationResponse& response) {
    const auto self = weak.lock();
    if (!self) return false;
    if (response.isMainFrame && response.statusCode >= 400) {
      (*self)->httpErrorDetected_ = true;
      return false;
    }
    return true;
  };
  delegate.loadFinished = [weak] {
    if (const auto self = weak.lock()) (*self)->resumeNavigation(nullptr);
  };
  delegate.loadFailed = [weak](const WebKitLoadError& error) {
    const auto self = weak.lock();
    if (!self) return;
    CaptureInternalError::Case reason = CaptureInternalError::Case::renderError;
    if ((*self)->httpErrorDetected_) {
      reason = CaptureInternalError::Case::httpError;
    } else if (error.isTimeout()) {
      reason = CaptureInternalError::Case::timeout;
    }
    (*self)->resumeNavigation(internalError(reason));
  };
  delegate.webProcessTerminated = [weak](WebKitProcessTermination termination) {
    const auto self = weak.lock();
    if (!self) return;
    // A network process that ended without the application fails the load under way, whose own
    // failure ends the navigation; a page already loaded stays, and its capture goes on.
    if (termination == WebKitProcessTermination::networkProcessEnded) return;
    // The load's error names the memory limit; the attempt can only say "render-error", and the
    // log says why.
    const bool memoryLimit =
        termination == WebKitProcessTermination::exceededMemoryLimit ||
        termination == WebKitProcessTermination::networkProcessExceededMemoryLimit;
    if (memoryLimit) {
      const auto& view = (*self)->view_;
      KVNLog::capture().error(KVNLocalization::text(
          termination == WebKitProcessTermination::exceededMemoryLimit
              ? "ページが使えるメモリの上限を超えたため、取り込みを止めました（render-error）: %@"
              : "通信を受け持つプロセスがメモリの上限を超えたため、取り込みを止めました（render-error）: %@",
          {LogPrivacy::url(view ? view->url() : std::string())}));
    }
    (*self)->resumeNavigation(internalError(memoryLimit ? CaptureInternalError::Case::memoryLimit
                                                        : CaptureInternalError::Case::renderError));
    // The owner may tear this view down in answer: not from inside WebKit's signal.
    if (auto ended = (*self)->onContentProcessEnded_) {
      postToMainContext([weak, ended] {
        if (weak.lock()) ended();
      });
    }
  };
  delegate.authenticate =
      [weak](const WebKitAuthenticationChallenge& challenge) -> std::optional<WebKitCredential> {
    const auto self = weak.lock();
    if (!self) return std::nullopt;
    const bool promptable = challenge.method == "basic" || challenge.method == "digest";
    if (!promptable || challenge.previousFailureCount != 0 || !(*self)->credentialLookup) {
      return std::nullopt;
    }
    return (*self)->credentialLookup(challenge);
  };
  return delegate;
}

WebKitViewDelegate CaptureHiddenWebView::makeSpareDelegate() {
  std::weak_ptr<CaptureHiddenWebView*> weak = self_;
  WebKitViewDelegate delegate;
  // The empty page only.
  delegate.decideNavigation = [](const WebKitNavigationRequest& request) {
    return !request.opensNewWindow && request.url == blankPageURL;
  };
  delegate.loadFinished = [weak] {
    if (const auto self = weak.lock()) (*self)->spareReady_ = true;
  };
  // A prepared view whose page failed or whose process ended is of no use; it is closed on a
  // later turn of the main loop, not from inside WebKit's signal.
  auto discard = [weak] {
    const auto self = weak.lock();
    if (!self) return;
    std::weak_ptr<WebKitView> failed = (*self)->spare_;
    postToMainContext([weak, failed] {
      const auto owner = weak.lock();
      const auto view = failed.lock();
      if (owner && view && (*owner)->spare_ == view) (*owner)->discardPreparedWebView();
    });
  };
  delegate.loadFailed = [discard](const WebKitLoadError&) { discard(); };
  delegate.webProcessTerminated = [discard](WebKitProcessTermination) { discard(); };
  return delegate;
}

WebKitView::HiddenOptions CaptureHiddenWebView::hiddenOptions(double width, double height,
                                                              double outputScale) {
  if (!dataStore_) dataStore_ = webkit_network_session_new_ephemeral();
  WebKitView::HiddenOptions options;
  options.widthPoints = width;
  options.heightPoints = height;
  options.renderScale = renderScale_.value_or(CaptureScale::nearestAllowed(outputScale));
  options.networkSession = dataStore_;
  if (egressURI_.empty()) egressURI_ = egress_->proxyURI(CaptureNavigationScope());
  options.proxyURI = egressURI_;
  options.applicationNameForUserAgent =
      std::string(WebViewUserAgentPolicy::applicationNameForUserAgent);
  return options;
}

void CaptureHiddenWebView::prepareWebView(double width, double height, double outputScale) {
  if (spare_) return;
  spareReady_ = false;
  spare_ = WebKitView::makeHidden(hiddenOptions(width, height, outputScale));
  spare_->setDelegate(makeSpareDelegate());
  paintWithoutCompositing(*spare_);
  spare_->load(blankPageURL);
}

std::shared_ptr<WebKitView> CaptureHiddenWebView::takeSpare() {
  if (!spare_) return nullptr;
  if (!spareReady_) {
    discardPreparedWebView();
    return nullptr;
  }
  std::shared_ptr<WebKitView> view = std::move(spare_);
  spare_.reset();
  spareReady_ = false;
  return view;
}

void CaptureHiddenWebView::discardPreparedWebView() {
  if (spare_) {
    spare_->setDelegate({});
    spare_->close();
  }
  spare_.reset();
  spareReady_ = false;
}

std::shared_ptr<CaptureWebView> CaptureHiddenWebView::makeWebView(
    double width, double height, CapturePageAppearance appearance, double outputScale,
    std::function<void()> onContentProcessEnded) {
  releaseView();
  if (appearance != CapturePageAppearance::system) {
    CapturePageAppearancePolicy::apply(appearance);
    appliedAppearance_ = true;
  }
  // Every capture starts on the session's route without an authorised origin, as a new view's
  // session does.
  routeEgress(CaptureNavigationScope());
  const WebKitView::HiddenOptions options = hiddenOptions(width, height, outputScale);
  if (auto prepared = takeSpare()) {
    view_ = std::move(prepared);
    view_->setRenderScale(options.renderScale);
    view_->setViewportSize(options.widthPoints, options.heightPoints);
  } else {
    view_ = WebKitView::makeHidden(options);
    paintWithoutCompositing(*view_);
  }
  view_->setDelegate(makeDelegate());
  captureView_ = std::make_shared<WebKitCaptureWebView>(view_);
  onContentProcessEnded_ = std::move(onContentProcessEnded);
  return captureView_;
}

Task<void> CaptureHiddenWebView::installNetworkGuard(CaptureNavigationScope scope) {
  CaptureNavigationScope copy = std::move(scope);
  // Kept alive across the compilation even if the view is torn down meanwhile.
  std::shared_ptr<WebKitView> view = view_;
  if (!view) throw CaptureInternalError(CaptureInternalError::Case::renderError);
  routeEgress(copy);
  co_await WebContentNetworkGuard::install(*view, std::move(copy));
}

void CaptureHiddenWebView::routeEgress(const CaptureNavigationScope& scope) {
  std::string uri = egress_->proxyURI(scope);
  if (!dataStore_ || uri == egressURI_) return;
  WebKitNetworkProxy::route(dataStore_, uri);
  egressURI_ = std::move(uri);
}

Task<void> CaptureHiddenWebView::loadAndWait(std::string url, CaptureNavigationScope scope,
                                             double pageTimeoutSeconds) {
  std::string target = std::move(url);
  CaptureNavigationScope navigationScope = std::move(scope);
  co_await checkCancellation();
  if (!view_ || view_->isClosed()) throw CaptureInternalError(CaptureInternalError::Case::renderError);
  httpErrorDetected_ = false;
  routeEgress(navigationScope);
  scope_ = std::move(navigationScope);
  const auto timeout = secondsToNanoseconds(pageTimeoutSeconds);
  // Only trivially destructible captures here: GCC 12 may destroy temporaries of a co_await
  // expression twice, which a captured smart pointer would not survive.
  auto waiting = awaitCallback<void>([this, &target, timeout](std::shared_ptr<AsyncCallGate<void>> gate) {
    startNavigation(std::move(gate), target, timeout);
  });
  co_await waiting;
}

void CaptureHiddenWebView::startNavigation(std::shared_ptr<AsyncCallGate<void>> gate,
                                           const std::string& url,
                                           std::chrono::nanoseconds timeout) {
  navigationGate_ = std::move(gate);
  if (timeoutTask_) timeoutTask_->cancel();
  std::weak_ptr<CaptureHiddenWebView*> weak = self_;
  timeoutTask_ = pageTimer(timeout).start([weak](Outcome<void> outcome) {
    if (outcome.error) return;  // cancelled: the load ended first
    if (const auto self = weak.lock()) {
      (*self)->resumeNavigation(internalError(CaptureInternalError::Case::timeout));
    }
  });
  view_->load(url);
}

void CaptureHiddenWebView::resumeNavigation(std::exception_ptr error) {
  if (!navigationGate_) return;
  const auto gate = std::move(navigationGate_);
  navigationGate_.reset();
  if (timeoutTask_) {
    const auto timer = std::move(timeoutTask_);
    timeoutTask_.reset();
    timer->cancel();
  }
  gate->resume(error ? Outcome<void>::failure(error) : Outcome<void>::success());
}

void CaptureHiddenWebView::resize(double width, double height) {
  if (view_) view_->setViewportSize(width, height);
}

void CaptureHiddenWebView::releaseView() {
  if (view_) {
    view_->stopLoading();
    view_->setDelegate({});
    view_->close();
  }
  view_.reset();
  captureView_.reset();
  onContentProcessEnded_ = nullptr;
}

void CaptureHiddenWebView::teardown() {
  if (timeoutTask_) {
    const auto timer = std::move(timeoutTask_);
    timeoutTask_.reset();
    timer->cancel();
  }
  navigationGate_.reset();
  releaseView();
  scope_ = CaptureNavigationScope();
  if (appliedAppearance_) {
    appliedAppearance_ = false;
    CapturePageAppearancePolicy::apply(CapturePageAppearance::system);
  }
}

}  // namespace kvn
