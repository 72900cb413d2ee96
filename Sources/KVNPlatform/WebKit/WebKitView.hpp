#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "KVNPlatform/Tasks/Task.hpp"
#include "KVNPlatform/WebKit/WebKitMemoryBudget.hpp"
#include "KVNPlatform/WebKit/WebKitProcessTermination.hpp"
#include "KVNPlatform/WebKit/WebKitWatchedView.hpp"

// The WebKitGTK and GTK types are only named here; callers that hand in an application's own web
// view include <webkit/webkit.h> themselves.
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitNetworkSession WebKitNetworkSession;
typedef struct _GtkWindow GtkWindow;
typedef struct _GtkFixed GtkFixed;

namespace kvn {

// The error of a web-engine call: a script that threw or could not be handed back, a snapshot
// that could not be made, a call on a web view that was closed meanwhile.
class WebKitCallError : public std::runtime_error {
 public:
  WebKitCallError(std::string domain, int code, const std::string& message)
      : std::runtime_error(message), domain_(std::move(domain)), code_(code) {}
  const std::string& domain() const { return domain_; }
  int code() const { return code_; }

 private:
  std::string domain_;
  int code_;
};

// A script result: absent for undefined, otherwise a JSON value (numbers that are whole and
// exactly representable stay integers, other numbers doubles, Booleans stay Booleans).
using WebKitScriptResult = std::optional<nlohmann::json>;

// The pixels of a snapshot of the visible area, as WebKit's texture holds them: `height` rows of
// `stride` bytes, each pixel B, G, R, A in memory order with premultiplied colour (Cairo's ARGB32
// on little-endian machines). `viewWidth` and `viewHeight` are the web view's size in widget
// points when the snapshot was made, `zoomLevel` its page zoom, so that a rectangle in CSS
// points maps to pixels as x × width / viewWidth × zoomLevel.
struct WebKitSnapshot {
  // Leaves the bytes it makes room for as they are: the download writes every byte of a
  // snapshot, so zeroing them first would only cost time on the main loop (about a millisecond
  // a snapshot at 2560 pixels wide).
  template <typename T>
  struct UninitialisedAllocator : std::allocator<T> {
    using value_type = T;
    template <typename U>
    struct rebind {
      using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <typename U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
      ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
      ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
  };
  using Pixels = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;

  Pixels pixels;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t stride = 0;
  double viewWidth = 0;
  double viewHeight = 0;
  double zoomLevel = 1;
};

// A navigation the page or the application asks for, before it starts.
struct WebKitNavigationRequest {
  std::string url;
  // The navigation would open a new window (a link with a target of a new window, window.open).
  bool opensNewWindow = false;
  bool isRedirect = false;
  // The user asked for it (a click, a key press, a form the user sent), not a script or the
  // application.
  bool isUserGesture = false;
};

// The response of a navigation, before its body is loaded.
struct WebKitNavigationResponse {
  std::string url;
  bool isMainFrame = false;
  // The HTTP status, 0 when the response is not an HTTP response.
  int statusCode = 0;
  // False when WebKit cannot show the body (it would become a download).
  bool isMIMETypeSupported = true;
};

// A failed navigation, with the GLib error that WebKit reported.
struct WebKitLoadError {
  // What went wrong, as far as the user can act on it.
  enum class Cause {
    other,
    // The network layer gave up waiting.
    timedOut,
    // Nothing listens at the address and port.
    connectionRefused,
    // The secure (TLS) connection failed: a bad certificate, or a server that does not speak
    // TLS at all.
    secureConnection,
    // The host name does not resolve.
    hostNotFound,
    // No route to the host or its network.
    unreachable,
    // The network guard refused the destination.
    notAllowed,
  };

  std::string domain;
  int code = 0;
  std::string message;
  // The URL whose load failed; empty when WebKit did not say.
  std::string failingURL;

  // True when the request timed out in the network layer.
  bool isTimeout() const;
  Cause cause() const;
};

// An HTTP authentication challenge. `method` is one of "basic", "digest", "ntlm", "negotiate",
// "client-certificate", "client-certificate-pin", "server-trust" or "unknown".
struct WebKitAuthenticationChallenge {
  // The protocol of the protection space ("http", "https"), lower case; empty when unknown.
  std::string protocolName;
  std::string host;
  std::int64_t port = 0;
  std::optional<std::string> realm;
  std::string method;
  // How many answers to this protection space failed before; WebKit tells only whether this is
  // a retry, so the count is 0 or 1.
  int previousFailureCount = 0;
  bool isForProxy = false;
};

struct WebKitCredential {
  std::string user;
  std::string password;
};

// What a web view reports to its owner. Every member may be left empty; the defaults are the
// safe answers (navigations and responses allowed, no credential). Each runs on the main thread,
// called from WebKit's signal handlers, and must not destroy the WebKitView.
struct WebKitViewDelegate {
  std::function<bool(const WebKitNavigationRequest&)> decideNavigation;
  std::function<bool(const WebKitNavigationResponse&)> decideResponse;
  std::function<void()> loadFinished;
  std::function<void(const WebKitLoadError&)> loadFailed;
  // The web process ended, or the application's network process ended (then outside WebKit's
  // signals).
  std::function<void(WebKitProcessTermination)> webProcessTerminated;
  std::function<std::optional<WebKitCredential>(const WebKitAuthenticationChallenge&)> authenticate;
};

// One WebKitGTK web view as the capture engine uses it. Either the view owns a hidden window of
// its own (makeHidden) or it wraps a web view that the application shows (adopt).
//
// The hidden window: GTK 4 has no off-screen windows, and a web view in a window that was never
// shown cannot be snapshotted. The window is therefore shown, but undecorated, without keyboard
// focus and with an empty input region so that pointer events pass through it to whatever lies
// below. Its page must get rendering updates as in a window the user sees (animation frames,
// IntersectionObserver callbacks, "visible" page state), so GTK must keep taking the view's
// picture every frame: the window has the least opacity GTK still draws (1/255) rather than
// none. Yet nothing of it is painted: the view lies just outside the window's area, where GTK
// takes its picture (which paces the page) but culls it from what it renders, and the window
// has no background. Rendering a window of the view's device size on every frame of the page
// would cost the main loop several milliseconds a frame without a GPU, and memory. The window
// keeps the view's size, which pages read as the size of the browser's window. On X11 it is
// also left to no window manager (no task bar, pager, focus or placement) and lies outside the
// screen, where even a desktop without a compositor shows nothing of it; elsewhere a
// compositing desktop shows nothing of it either.
//
// Pages in a hidden view may not disturb the user: script dialogs are answered by the view
// itself (alert dismissed, confirm and prompt cancelled, leaving a page allowed), file choosers,
// permission requests, context menus, option menus, printing and full screen are refused, new
// windows are not created, every download is cancelled as it starts, every authentication
// request is answered (with the delegate's credential or without one, never with a login
// dialog).
//
// Main thread only. Completions of evaluateJavaScript and takeSnapshot run on the main thread,
// exactly once, also when the view is closed or destroyed first (they then fail).
class WebKitView {
 public:
  struct HiddenOptions {
    // The page's layout viewport in CSS points.
    double widthPoints = 1280;
    double heightPoints = 800;
    // Device pixels per CSS point of the rendering: the view is this many times larger than
    // the viewport and zoomed by the same factor, so the page lays out at the viewport's width
    // and paints that many times as sharp.
    double renderScale = 1;
    // The network session (storage) of the view; none makes a new ephemeral one.
    WebKitNetworkSession* networkSession = nullptr;
    // The guarded egress proxy that the session's connections go through (see
    // WebKitNetworkProxy). Required: makeHidden throws std::invalid_argument without one, so
    // that no view reaches the network unguarded.
    std::string proxyURI;
    // Appended to WebKit's user agent, so that it ends like the common browser's.
    std::string applicationNameForUserAgent;
    // The memory budget the view's web processes share (WebKitMemoryWatcher); none: one of its
    // own at the web context's limit.
    std::shared_ptr<WebKitMemoryBudget> memoryBudget;
  };

  // A web view in a hidden window of its own, shown at once, made in the application's
  // memory-limited web context (WebKitLimitedWebContext).
  static std::unique_ptr<WebKitView> makeHidden(const HiddenOptions& options);
  // A wrapper around a web view that the application owns and shows; nothing of it is changed
  // (no delegate, no window, no proxy: the owner routes its network session through the egress
  // proxy itself). Holds a reference to it.
  static std::unique_ptr<WebKitView> adopt(WebKitWebView* webView);

  ~WebKitView();
  WebKitView(const WebKitView&) = delete;
  WebKitView& operator=(const WebKitView&) = delete;

  // Runs `script` in the main frame inside the named script world (created on first use);
  // completes with the result or a WebKitCallError.
  void evaluateJavaScript(const std::string& script, const std::string& worldName,
                          std::function<void(Outcome<WebKitScriptResult>)> completion);

  // Runs `functionBody` as the body of an asynchronous function in the main frame inside the
  // named script world: its `return` value is the result, and a returned promise is awaited.
  // Completes with the result (converted inside the engine's callback) or a WebKitCallError.
  void callAsyncJavaScript(const std::string& functionBody, const std::string& worldName,
                           std::function<void(Outcome<WebKitScriptResult>)> completion);

  // Snapshots the visible area at the view's own resolution; completes with the pixels or a
  // WebKitCallError.
  void takeSnapshot(std::function<void(Outcome<WebKitSnapshot>)> completion);

  // Copies the pixels of a snapshot out of WebKit's texture. Copying reads memory that WebKit
  // has just shared and costs several milliseconds, so a caller may do it later, while it waits
  // anyway. Main thread only; the texture is released when the function is destroyed, which
  // must happen on the main thread too. None when the pixels do not fit in memory.
  using SnapshotDownload = std::function<std::optional<WebKitSnapshot>()>;

  // Like takeSnapshot, but completes with the pixels still in WebKit's texture.
  void takeSnapshotForDownload(std::function<void(Outcome<SnapshotDownload>)> completion);

  // Like takeSnapshotForDownload, but the download may run on any thread, so that the copy
  // costs the main loop nothing: a texture held in plain memory (as WebKit's snapshots are) is
  // only read there, and is released on the main thread whichever thread drops the function.
  // Other textures are copied on the main thread before the completion runs.
  void takeSnapshotForWorker(std::function<void(Outcome<SnapshotDownload>)> completion);

  std::string title() const;
  std::string url() const;

  // Starts loading `url` in the main frame.
  void load(const std::string& url);
  void stopLoading();

  // Hidden views only: the delegate that answers navigation and authentication. Replaces the
  // previous one; an empty delegate answers with the defaults.
  void setDelegate(WebKitViewDelegate delegate);

  // Hidden views only: sizes the layout viewport (CSS points) and keeps the render scale.
  void setViewportSize(double widthPoints, double heightPoints);
  // Hidden views only: renders at `scale` from now on (clamped as in HiddenOptions), keeping
  // the layout viewport's size in CSS points.
  void setRenderScale(double scale);
  double renderScale() const { return renderScale_; }

  // The height of the visible area in CSS points as it is laid out now (the widget's height
  // divided by the page zoom); 0 before the view is laid out.
  double viewportHeightPoints() const;

  // Stops loading, cancels pending calls (their completions fail), disconnects every handler
  // and destroys the hidden window; a hidden view's web processes end at once. The object stays
  // valid; calls after it fail.
  void close();
  bool isClosed() const { return closed_; }

  // The underlying objects, for adapters that need more of WebKit (content rule lists).
  WebKitWebView* webView() const { return webView_; }
  GtkWindow* window() const { return window_; }

  // The watch over a hidden view's web processes; none for an adopted view, whose owner watches
  // it.
  const WebKitWatchedView* watchedView() const { return watchedView_.get(); }

  // The number of hidden windows that exist now, for tests that check tear-down.
  static int liveHiddenWindowCount();

 private:
  struct Signals;
  WebKitView() = default;
  void connectHiddenSignals();

  WebKitWebView* webView_ = nullptr;
  GtkWindow* window_ = nullptr;
  // The hidden window's child, which places the view outside the window's area.
  GtkFixed* placement_ = nullptr;
  WebKitNetworkSession* session_ = nullptr;
  void* cancellable_ = nullptr;  // GCancellable*
  double renderScale_ = 1;
  // The layout viewport of a hidden view in CSS points, as last set.
  double viewportWidthPoints_ = 0;
  double viewportHeightPoints_ = 0;
  bool closed_ = false;
  std::vector<unsigned long> handlers_;
  std::vector<unsigned long> sessionHandlers_;
  std::shared_ptr<WebKitViewDelegate> delegate_;
  std::unique_ptr<WebKitWatchedView> watchedView_;
};

}  // namespace kvn
