#pragma once

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "KVNCaptureKit/Egress/WebEgress.hpp"
#include "KVNCaptureKit/Engine/CaptureHiddenWebViewHost.hpp"
#include "KVNCaptureKit/Engine/WebKitCaptureWebView.hpp"
#include "KVNCore/URL/CaptureNavigationScope.hpp"
#include "KVNCore/Records/CapturePageAppearance.hpp"
#include "KVNPlatform/WebKit/WebKitView.hpp"

namespace kvn {

// The hidden web view of the URL-driven capture road on WebKitGTK: made for one capture, loaded,
// resized, torn down at its end.
//
// - A view may be prepared ahead (prepareWebView): made as makeWebView makes one, in this
//   object's network session, and given an empty page so that its web content process is
//   running. makeWebView takes it once that page has loaded instead of making one; a view is
//   used for one capture only, so a prepared view has never shown a page. Until it is taken it
//   may load nothing else, and it is discarded when its web content process ends.
//
// - The view lives in a window the user never sees (WebKitView::makeHidden: shown, undecorated,
//   transparent, unfocused, click-through), with an ephemeral network session kept for the life
//   of this object (or the one given), no downloads, no page dialogs, no new windows, and the
//   application name of WebViewUserAgentPolicy in its user agent.
// - It renders at the output scale: a view k times the viewport's width, zoomed by k, lays the
//   page out at the viewport's width and paints it k times as sharp. k is the allowed scale
//   nearest to the output scale makeWebView is given, unless setRenderScale chose one;
//   snapshots asked at a lower scale are reduced, never enlarged. The view paints without GPU
//   compositing, which gives the same snapshots for far less work.
// - Egress: every connection of the session goes through the guarded egress proxy (WebEgress),
//   which admits the authorised origin of the scope in force by exact host and port and judges
//   every other destination by the address it resolves to. A navigation it refuses fails.
// - Navigation: the main frame and every frame may go only where the scope of loadAndWait
//   allows; requests for new windows are dropped; a main-frame HTTP status of 400 or more stops
//   the load and ends the wait with httpError; a timed-out request ends it with timeout, any
//   other failure with renderError; no answer within the page time-out gives timeout.
// - Authentication: HTTP Basic and Digest challenges that are not retries are answered with the
//   credential that `credentialLookup` gives; every other challenge, and one without a stored
//   credential, continues without a credential (the server's own answer, usually 401, is loaded
//   and ends the wait with httpError). No login prompt is ever shown.
//
// Main thread only.
class CaptureHiddenWebView : public CaptureHiddenWebViewHost {
 public:
  // Finds the stored credential of a challenge (the process's HTTP credential cache).
  using CredentialLookup =
      std::function<std::optional<WebKitCredential>(const WebKitAuthenticationChallenge&)>;

  // `dataStore`: the network session of every view this object makes; none makes one ephemeral
  // session on first use. `egress`: the guarded egress that every connection of that session
  // goes through, with the authorised origin of the scope in force; none uses the process's.
  explicit CaptureHiddenWebView(WebKitNetworkSession* dataStore = nullptr,
                                std::shared_ptr<WebEgress> egress = nullptr);
  ~CaptureHiddenWebView() override;
  CaptureHiddenWebView(const CaptureHiddenWebView&) = delete;
  CaptureHiddenWebView& operator=(const CaptureHiddenWebView&) = delete;

  // ---- CaptureHiddenWebViewHost ----
  std::shared_ptr<CaptureWebView> makeWebView(double width, double height,
                                              CapturePageAppearance appearance, double outputScale,
                                              std::function<void()> onContentProcessEnded) override;
  Task<void> installNetworkGuard(CaptureNavigationScope scope) override;
  Task<void> loadAndWait(std::string url, CaptureNavigationScope scope,
                         double pageTimeoutSeconds) override;
  void resumeNavigation(std::exception_ptr error) override;
  void resize(double width, double height) override;
  void teardown() override;
  void prepareWebView(double width, double height, double outputScale) override;
  bool hasPreparedWebView() const override { return spare_ && spareReady_; }

  // Closes the prepared web view, if any.
  void discardPreparedWebView();

  // ---- Beyond the host interface ----
  CredentialLookup credentialLookup;

  // The render scale of views made from now on; none returns to the output scale each view is
  // made for.
  void setRenderScale(std::optional<double> scale) { renderScale_ = scale; }

  // The view of the capture in progress, or none.
  const std::shared_ptr<WebKitView>& platformView() const { return view_; }
  // The prepared view, ready or not, or none.
  const std::shared_ptr<WebKitView>& preparedPlatformView() const { return spare_; }
  const std::shared_ptr<WebKitCaptureWebView>& webView() const { return captureView_; }

  // Whether the main frame answered with an HTTP status of 400 or more in the current load.
  bool httpErrorDetected() const { return httpErrorDetected_; }
  // Whether a loadAndWait is waiting.
  bool isWaitingForNavigation() const { return static_cast<bool>(navigationGate_); }

 private:
  WebKitViewDelegate makeDelegate();
  WebKitViewDelegate makeSpareDelegate();
  // The options of a new view, with the egress route the session has now.
  WebKitView::HiddenOptions hiddenOptions(double width, double height, double outputScale);
  // The prepared view when it is ready, else none (a prepared view not ready is closed).
  std::shared_ptr<WebKitView> takeSpare();
  void startNavigation(std::shared_ptr<AsyncCallGate<void>> gate, const std::string& url,
                       std::chrono::nanoseconds timeout);
  void releaseView();
  // Sends the session's connections through the egress with the scope's authorised origin.
  void routeEgress(const CaptureNavigationScope& scope);

  WebKitNetworkSession* dataStore_ = nullptr;
  std::shared_ptr<WebEgress> egress_;
  // The proxy URI the session goes through now.
  std::string egressURI_;
  std::optional<double> renderScale_;
  std::shared_ptr<WebKitView> view_;
  std::shared_ptr<WebKitCaptureWebView> captureView_;
  std::shared_ptr<WebKitView> spare_;
  // The prepared view's empty page has loaded.
  bool spareReady_ = false;
  std::function<void()> onContentProcessEnded_;
  CaptureNavigationScope scope_;
  bool httpErrorDetected_ = false;
  bool appliedAppearance_ = false;
  std::shared_ptr<AsyncCallGate<void>> navigationGate_;
  std::shared_ptr<CancellationState> timeoutTask_;
  // Handed weakly to callbacks and timers, which do nothing once this object is gone.
  std::shared_ptr<CaptureHiddenWebView*> self_;
};

}  // namespace kvn
