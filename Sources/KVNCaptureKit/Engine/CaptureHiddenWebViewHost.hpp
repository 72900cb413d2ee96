#pragma once

#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "KVNCaptureKit/Engine/CaptureWebView.hpp"
#include "KVNCore/URL/CaptureNavigationScope.hpp"
#include "KVNCore/Records/CapturePageAppearance.hpp"
#include "KVNPlatform/Tasks/Task.hpp"

namespace kvn {

// The hidden web view of the URL-driven capture road as the road drives it: made at the start of
// a capture, loaded, resized, and torn down at its end. The WebKitGTK implementation lives beside
// the web engine; tests drive the road through a substitute. Main thread only.
class CaptureHiddenWebViewHost {
 public:
  virtual ~CaptureHiddenWebViewHost() = default;

  // Makes the web view `width` × `height` points in a window the user never sees, with the given
  // page appearance, rendering for the capture's requested `outputScale`, replacing any earlier
  // one, and returns it. `onContentProcessEnded` is called on the main thread when the web
  // content process behind it ends.
  virtual std::shared_ptr<CaptureWebView> makeWebView(double width, double height,
                                                      CapturePageAppearance appearance,
                                                      double outputScale,
                                                      std::function<void()> onContentProcessEnded) = 0;

  // Prepares a web view ahead of the next makeWebView, `width` × `height` points rendering for
  // `outputScale`: made in its window and its network session, its web content process started
  // on an empty page. makeWebView takes it once it is ready, gives it its size, render scale and
  // appearance as a new one would get them, and prepares nothing in its place; a prepared view
  // that is not ready is discarded there. Nothing when one is prepared already. A host that
  // cannot prepare ahead does nothing.
  virtual void prepareWebView([[maybe_unused]] double width, [[maybe_unused]] double height,
                              [[maybe_unused]] double outputScale) {}

  // Whether a prepared web view is ready to be taken by makeWebView.
  virtual bool hasPreparedWebView() const { return false; }

  // Confines what the page may reach to what the network guard and `scope` allow. Throws when
  // the guard cannot be installed. The arguments of these steps are taken by value: a task may
  // start after the expression that made it, when a temporary argument is gone.
  virtual Task<void> installNetworkGuard(CaptureNavigationScope scope) = 0;

  // Loads `url` and waits for the main frame: returns when it finished; throws
  // CaptureInternalError (timeout after `pageTimeoutSeconds` without an answer or on a timed-out
  // request, httpError for a main-frame status of 400 or more, memoryLimit when the page's
  // process was ended for its memory, renderError otherwise), or CancellationError. Navigation
  // stays within `scope`.
  virtual Task<void> loadAndWait(std::string url, CaptureNavigationScope scope,
                                 double pageTimeoutSeconds) = 0;

  // Ends a pending loadAndWait with `error`; nothing when none is pending. The first ending wins.
  virtual void resumeNavigation(std::exception_ptr error) = 0;

  // Sizes the web view and its window, in points.
  virtual void resize(double width, double height) = 0;

  // Stops and releases the web view and its window; the page-load wait is forgotten without
  // being resumed. A prepared web view stays. Safe without a web view.
  virtual void teardown() = 0;
};

}  // namespace kvn
