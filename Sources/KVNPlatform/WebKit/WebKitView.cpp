#include "KVNPlatform/WebKit/WebKitView.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <stdexcept>
#include <thread>

#include <gtk/gtk.h>
#include <webkit/webkit.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xlib.h>
#include <gdk/x11/gdkx.h>
#endif

#include "KVNPlatform/Base/GLibPtr.hpp"
#include "KVNPlatform/WebKit/WebKitLimitedWebContext.hpp"
#include "KVNPlatform/WebKit/WebKitNetworkProxy.hpp"
#include "KVNPlatform/WebKit/WebKitPageRequestRefusals.hpp"
#include "KVNPlatform/WebKit/WebKitScriptValue.hpp"
#include "KVNPlatform/WebKit/WebKitSignalValues.hpp"

namespace kvn {

namespace {

int hiddenWindowCount = 0;

// The range of render scales a hidden view accepts: below a quarter a page is unreadable, and
// above eight the view's pixel size exceeds what a texture may hold for ordinary widths.
constexpr double minimumRenderScale = 0.25;
constexpr double maximumRenderScale = 8;
// The largest side of the hidden view in device pixels; GL textures and X11 windows refuse
// larger sizes.
constexpr double maximumSidePixels = 16384;
// The opacity of a hidden window. GTK takes no picture of a widget whose opacity is 0, and
// WebKit, which paces the page's rendering updates by the pictures GTK takes of the view, then
// gives the page a rendering update only when a snapshot forces one: animation frames and
// IntersectionObserver callbacks stall. GTK keeps opacity as an 8-bit alpha, so 1/255 is the
// least at which it still takes them.
constexpr double hiddenWindowOpacity = 1.0 / 255;
#ifdef GDK_WINDOWING_X11
// Where a hidden window lies on X11: outside every screen (X11 coordinates are 16-bit, and a
// window is at most maximumSidePixels wide), because an X server without a compositing manager
// shows windows without transparency.
constexpr int offScreenPosition = -32000;
#endif

std::exception_ptr callError(const GError* error, const char* fallback) {
  if (!error) return std::make_exception_ptr(WebKitCallError("kvn", 0, fallback));
  return std::make_exception_ptr(
      WebKitCallError(g_quark_to_string(error->domain), error->code, error->message));
}

template <typename T>
void failLater(std::function<void(Outcome<T>)> completion, const char* message) {
  postToMainContext([completion = std::move(completion), message] {
    completion(Outcome<T>::failure(std::make_exception_ptr(WebKitCallError("kvn", 0, message))));
  });
}

double clampedRenderScale(double scale) {
  return std::isfinite(scale) ? std::clamp(scale, minimumRenderScale, maximumRenderScale) : 1.0;
}

int devicePixels(double points, double scale) {
  const double value = std::clamp(std::round(points * scale), 1.0, maximumSidePixels);
  return static_cast<int>(value);
}

// Keeps a hidden window away from the user: not focused when it appears and without input, so
// that a click where it lies reaches the window below. On X11 the window is also kept from the
// window manager (override-redirect: no task bar or pager entry, no focus, no placement) and lies
// outside the screen; other windowing systems rely on its transparency.
void makeUnobtrusive(GtkWindow* window) {
  GdkSurface* surface = gtk_native_get_surface(GTK_NATIVE(window));
  if (!surface) return;
#ifdef GDK_WINDOWING_X11
  if (GDK_IS_X11_SURFACE(surface)) {
    Display* display = gdk_x11_display_get_xdisplay(gdk_surface_get_display(surface));
    const Window xid = gdk_x11_surface_get_xid(surface);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    XChangeWindowAttributes(display, xid, CWOverrideRedirect, &attributes);
    XMoveWindow(display, xid, offScreenPosition, offScreenPosition);
    gdk_x11_surface_set_skip_taskbar_hint(surface, TRUE);
    gdk_x11_surface_set_skip_pager_hint(surface, TRUE);
    // A user time of 0 asks the window manager not to give the window focus when it maps.
    gdk_x11_surface_set_user_time(surface, 0);
  }
#endif
  cairo_region_t* empty = cairo_region_create();
  gdk_surface_set_input_region(surface, empty);
  cairo_region_destroy(empty);
}

// Gives a hidden window no background of its own, so that a frame of it paints nothing.
void useTransparentBackground(GtkWidget* window) {
  static constexpr const char* styleClass = "kvn-hidden-capture-window";
  static constexpr const char* installedKey = "kvn-hidden-capture-window-style";
  GdkDisplay* display = gtk_widget_get_display(window);
  if (!g_object_get_data(G_OBJECT(display), installedKey)) {
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(
        provider, "window.kvn-hidden-capture-window { background: none; box-shadow: none; }", -1);
    gtk_style_context_add_provider_for_display(display, GTK_STYLE_PROVIDER(provider),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The display keeps the provider for its life.
    g_object_set_data_full(G_OBJECT(display), installedKey, provider, g_object_unref);
  }
  gtk_widget_add_css_class(window, styleClass);
}

}  // namespace

bool WebKitLoadError::isTimeout() const {
  return domain == g_quark_to_string(G_IO_ERROR) && code == G_IO_ERROR_TIMED_OUT;
}

WebKitLoadError::Cause WebKitLoadError::cause() const {
  if (domain == g_quark_to_string(G_TLS_ERROR)) return Cause::secureConnection;
  if (domain == g_quark_to_string(G_RESOLVER_ERROR)) return Cause::hostNotFound;
  if (domain != g_quark_to_string(G_IO_ERROR)) return Cause::other;
  switch (code) {
    case G_IO_ERROR_TIMED_OUT: return Cause::timedOut;
    case G_IO_ERROR_CONNECTION_REFUSED: return Cause::connectionRefused;
    case G_IO_ERROR_HOST_NOT_FOUND: return Cause::hostNotFound;
    case G_IO_ERROR_HOST_UNREACHABLE:
    case G_IO_ERROR_NETWORK_UNREACHABLE: return Cause::unreachable;
    case G_IO_ERROR_PROXY_NOT_ALLOWED: return Cause::notAllowed;
    default: return Cause::other;
  }
}

// The signal handlers of a hidden view. Each receives the WebKitView as its data.
struct WebKitView::Signals {
  static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                               WebKitPolicyDecisionType type, gpointer data) {
    // Copied, so that a delegate that replaces itself stays alive until it returns.
    const auto keep = static_cast<WebKitView*>(data)->delegate_;
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
      case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
        const WebKitNavigationRequest request = WebKitSignalValues::navigationRequest(
            decision, type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION);
        // A hidden view never opens windows, whatever the delegate says.
        bool allow = !request.opensNewWindow;
        if (allow && keep->decideNavigation) allow = keep->decideNavigation(request);
        WebKitSignalValues::answer(decision, allow);
        return TRUE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        auto* responseDecision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        WebKitURIResponse* uriResponse = webkit_response_policy_decision_get_response(responseDecision);
        WebKitNavigationResponse response;
        const char* uri = uriResponse ? webkit_uri_response_get_uri(uriResponse) : nullptr;
        response.url = uri ? uri : "";
        response.isMainFrame =
            webkit_response_policy_decision_is_main_frame_main_resource(responseDecision);
        response.statusCode =
            uriResponse ? static_cast<int>(webkit_uri_response_get_status_code(uriResponse)) : 0;
        response.isMIMETypeSupported =
            webkit_response_policy_decision_is_mime_type_supported(responseDecision);
        bool allow = true;
        if (keep->decideResponse) allow = keep->decideResponse(response);
        // A body WebKit cannot show would become a download: refused in any case.
        WebKitSignalValues::answer(decision, allow && response.isMIMETypeSupported);
        return TRUE;
      }
      default:
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
  }

  static void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    const auto keep = static_cast<WebKitView*>(data)->delegate_;
    if (keep->loadFinished) keep->loadFinished();
  }

  static gboolean loadFailed(WebKitWebView*, WebKitLoadEvent, gchar* failingURI, GError* error,
                             gpointer data) {
    const auto keep = static_cast<WebKitView*>(data)->delegate_;
    const WebKitLoadError failure = WebKitSignalValues::loadError(failingURI, error);
    if (keep->loadFailed) keep->loadFailed(failure);
    // Handled: WebKit shows no error page of its own.
    return TRUE;
  }

  static void webProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                   gpointer data) {
    auto* self = static_cast<WebKitView*>(data);
    const auto keep = self->delegate_;
    // The memory watcher ends a process through WebKit, which then says "terminated by the
    // application", or without it, which WebKit takes for a crash; the watch knows better.
    const WebKitProcessTermination reported = WebKitSignalValues::processTermination(reason);
    const bool memoryStop = self->watchedView_ && self->watchedView_->takeMemoryStop(reported);
    const WebKitProcessTermination termination =
        memoryStop ? WebKitProcessTermination::exceededMemoryLimit : reported;
    if (keep->webProcessTerminated) keep->webProcessTerminated(termination);
  }

  static gboolean authenticate(WebKitWebView*, WebKitAuthenticationRequest* request,
                               gpointer data) {
    const auto keep = static_cast<WebKitView*>(data)->delegate_;
    const WebKitAuthenticationChallenge challenge = WebKitSignalValues::challenge(request);
    const auto scheme = webkit_authentication_request_get_scheme(request);

    std::optional<WebKitCredential> credential;
    if (keep->authenticate) credential = keep->authenticate(challenge);
    if (credential) {
      WebKitCredential& c = *credential;
      ::WebKitCredential* answer = webkit_credential_new(
          c.user.c_str(), c.password.c_str(), WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
      webkit_authentication_request_authenticate(request, answer);
      webkit_credential_free(answer);
    } else if (scheme == WEBKIT_AUTHENTICATION_SCHEME_SERVER_TRUST_EVALUATION_REQUESTED ||
               scheme == WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_REQUESTED ||
               scheme == WEBKIT_AUTHENTICATION_SCHEME_CLIENT_CERTIFICATE_PIN_REQUESTED) {
      webkit_authentication_request_cancel(request);
    } else {
      // Continue without a credential: the server's own answer (usually 401) is loaded.
      webkit_authentication_request_authenticate(request, nullptr);
    }
    return TRUE;
  }

  static gboolean contextMenu(WebKitWebView*, WebKitContextMenu*, WebKitHitTestResult*, gpointer) {
    return TRUE;
  }

  static void downloadStarted(WebKitNetworkSession*, WebKitDownload* download, gpointer data) {
    auto* self = static_cast<WebKitView*>(data);
    WebKitWebView* owner = webkit_download_get_web_view(download);
    if (!owner || owner == self->webView_) webkit_download_cancel(download);
  }

  static void windowMapped(GtkWidget* window, gpointer) { makeUnobtrusive(GTK_WINDOW(window)); }
};

std::unique_ptr<WebKitView> WebKitView::makeHidden(const HiddenOptions& options) {
  if (options.proxyURI.empty()) throw std::invalid_argument("a hidden web view needs its egress proxy");
  std::unique_ptr<WebKitView> view(new WebKitView());
  view->renderScale_ = clampedRenderScale(options.renderScale);
  view->session_ = options.networkSession
                       ? static_cast<WebKitNetworkSession*>(g_object_ref(options.networkSession))
                       : webkit_network_session_new_ephemeral();
  WebKitNetworkProxy::route(view->session_, options.proxyURI);
  view->cancellable_ = g_cancellable_new();
  view->delegate_ = std::make_shared<WebKitViewDelegate>();

  const GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  webkit_settings_set_user_agent(
      settings.get(),
      WebKitSignalValues::userAgent(webkit_settings_get_user_agent(settings.get()),
                                    options.applicationNameForUserAgent)
          .c_str());
  auto* webView = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", WebKitLimitedWebContext::get(), "network-session",
      view->session_, "settings", settings.get(), nullptr));
  view->webView_ = static_cast<WebKitWebView*>(g_object_ref_sink(webView));
  webkit_web_view_set_zoom_level(view->webView_, view->renderScale_);
  view->watchedView_ = std::make_unique<WebKitWatchedView>(view->webView_, options.memoryBudget);
  WebKitView* self = view.get();
  view->watchedView_->onNetworkProcessEnded = [self](WebKitProcessTermination reason) {
    const auto keep = self->delegate_;
    if (keep->webProcessTerminated) keep->webProcessTerminated(reason);
  };

  GtkWidget* window = gtk_window_new();
  view->window_ = GTK_WINDOW(window);
  ++hiddenWindowCount;
  gtk_window_set_title(view->window_, "Kavenna capture");
  gtk_window_set_decorated(view->window_, FALSE);
  gtk_window_set_focus_visible(view->window_, FALSE);
  gtk_widget_set_opacity(window, hiddenWindowOpacity);
  gtk_widget_set_can_target(window, FALSE);
  gtk_widget_set_can_focus(window, FALSE);
  useTransparentBackground(window);
  // The view lies outside the window's area (see setViewportSize): GTK takes its picture every
  // frame, which paces the page's rendering, but culls it from what it renders.
  view->placement_ = GTK_FIXED(gtk_fixed_new());
  gtk_fixed_put(view->placement_, GTK_WIDGET(view->webView_), 0, 0);
  gtk_window_set_child(view->window_, GTK_WIDGET(view->placement_));
  view->setViewportSize(options.widthPoints, options.heightPoints);
  view->connectHiddenSignals();
  gtk_widget_realize(window);
  makeUnobtrusive(view->window_);
  // Shown, not presented: presenting would ask the window manager to raise and focus it.
  gtk_widget_set_visible(window, TRUE);
  return view;
}

std::unique_ptr<WebKitView> WebKitView::adopt(WebKitWebView* webView) {
  if (!webView) throw std::invalid_argument("WebKitView::adopt: no web view");
  std::unique_ptr<WebKitView> view(new WebKitView());
  view->webView_ = static_cast<WebKitWebView*>(g_object_ref(webView));
  view->cancellable_ = g_cancellable_new();
  view->delegate_ = std::make_shared<WebKitViewDelegate>();
  view->renderScale_ = webkit_web_view_get_zoom_level(webView);
  return view;
}

void WebKitView::connectHiddenSignals() {
  auto connect = [this](const char* name, GCallback callback) {
    handlers_.push_back(g_signal_connect(webView_, name, callback, this));
  };
  connect("decide-policy", G_CALLBACK(&Signals::decidePolicy));
  connect("load-changed", G_CALLBACK(&Signals::loadChanged));
  connect("load-failed", G_CALLBACK(&Signals::loadFailed));
  connect("web-process-terminated", G_CALLBACK(&Signals::webProcessTerminated));
  connect("authenticate", G_CALLBACK(&Signals::authenticate));
  for (const auto id : WebKitPageRequestRefusals::connect(webView_)) handlers_.push_back(id);
  connect("context-menu", G_CALLBACK(&Signals::contextMenu));
  sessionHandlers_.push_back(g_signal_connect(session_, "download-started",
                                              G_CALLBACK(&Signals::downloadStarted), this));
  g_signal_connect(window_, "map", G_CALLBACK(&Signals::windowMapped), nullptr);
}

WebKitView::~WebKitView() {
  close();
  if (cancellable_) g_object_unref(static_cast<GCancellable*>(cancellable_));
}

void WebKitView::close() {
  if (closed_) return;
  closed_ = true;
  g_cancellable_cancel(static_cast<GCancellable*>(cancellable_));
  for (const auto id : handlers_) g_signal_handler_disconnect(webView_, id);
  handlers_.clear();
  for (const auto id : sessionHandlers_) g_signal_handler_disconnect(session_, id);
  sessionHandlers_.clear();
  if (window_) {
    webkit_web_view_stop_loading(webView_);
    watchedView_->endProcesses();
    gtk_window_set_child(window_, nullptr);
    gtk_window_destroy(window_);
    window_ = nullptr;
    placement_ = nullptr;
    --hiddenWindowCount;
  }
  watchedView_.reset();
  g_object_unref(webView_);
  if (session_) g_object_unref(session_);
  session_ = nullptr;
  delegate_ = std::make_shared<WebKitViewDelegate>();
}

int WebKitView::liveHiddenWindowCount() { return hiddenWindowCount; }

namespace {

using ScriptCompletion = std::function<void(Outcome<WebKitScriptResult>)>;

// The outcome of a finished script call: the value converted while WebKit's callback runs, or
// the call's error.
Outcome<WebKitScriptResult> scriptOutcome(JSCValue* value, GError* error) {
  if (!value) return Outcome<WebKitScriptResult>::failure(callError(error, "script failed"));
  try {
    return Outcome<WebKitScriptResult>::success(WebKitScriptValue::toJSON(value));
  } catch (const std::exception& e) {
    return Outcome<WebKitScriptResult>::failure(
        std::make_exception_ptr(WebKitCallError("kvn", 0, e.what())));
  }
}

}  // namespace

void WebKitView::callAsyncJavaScript(const std::string& functionBody, const std::string& worldName,
                                     ScriptCompletion completion) {
  if (closed_) {
    failLater(std::move(completion), "the web view is closed");
    return;
  }
  auto* box = new ScriptCompletion(std::move(completion));
  webkit_web_view_call_async_javascript_function(
      webView_, functionBody.data(), static_cast<gssize>(functionBody.size()), nullptr,
      worldName.empty() ? nullptr : worldName.c_str(), nullptr,
      static_cast<GCancellable*>(cancellable_),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<ScriptCompletion> box(static_cast<ScriptCompletion*>(data));
        GError* error = nullptr;
        const GObjectPtr<JSCValue> value(webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error));
        Outcome<WebKitScriptResult> outcome = scriptOutcome(value.get(), error);
        g_clear_error(&error);
        (*box)(std::move(outcome));
      },
      box);
}

void WebKitView::evaluateJavaScript(const std::string& script, const std::string& worldName,
                                    std::function<void(Outcome<WebKitScriptResult>)> completion) {
  if (closed_) {
    failLater(std::move(completion), "the web view is closed");
    return;
  }
  auto* box = new std::function<void(Outcome<WebKitScriptResult>)>(std::move(completion));
  webkit_web_view_evaluate_javascript(
      webView_, script.data(), static_cast<gssize>(script.size()),
      worldName.empty() ? nullptr : worldName.c_str(), nullptr,
      static_cast<GCancellable*>(cancellable_),
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void(Outcome<WebKitScriptResult>)>> box(
            static_cast<std::function<void(Outcome<WebKitScriptResult>)>*>(data));
        GError* error = nullptr;
        const GObjectPtr<JSCValue> value(
            webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error));
        Outcome<WebKitScriptResult> outcome;
        if (!value) {
          outcome = Outcome<WebKitScriptResult>::failure(callError(error, "script failed"));
          g_clear_error(&error);
        } else {
          try {
            outcome =
                Outcome<WebKitScriptResult>::success(WebKitScriptValue::toJSON(value.get()));
          } catch (const std::exception& e) {
            outcome = Outcome<WebKitScriptResult>::failure(
                std::make_exception_ptr(WebKitCallError("kvn", 0, e.what())));
          }
        }
        (*box)(std::move(outcome));
      },
      box);
}

namespace {

// The pixels of a snapshot's texture as WebKitSnapshot holds them.
std::optional<WebKitSnapshot> downloadSnapshot(GdkTexture* texture, double viewWidth,
                                               double viewHeight, double zoomLevel) {
  WebKitSnapshot snapshot;
  snapshot.width = gdk_texture_get_width(texture);
  snapshot.height = gdk_texture_get_height(texture);
  snapshot.stride = snapshot.width * 4;
  snapshot.viewWidth = viewWidth;
  snapshot.viewHeight = viewHeight;
  snapshot.zoomLevel = zoomLevel;
  try {
    snapshot.pixels.resize(static_cast<std::size_t>(snapshot.stride * snapshot.height));
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  gdk_texture_download(texture, snapshot.pixels.data(), static_cast<gsize>(snapshot.stride));
  return snapshot;
}

// A snapshot's texture as WebKit handed it over, with the view's geometry when it was asked for.
struct SnapshotTexture {
  std::shared_ptr<GdkTexture> texture;
  double viewWidth = 0;
  double viewHeight = 0;
  double zoomLevel = 1;

  std::optional<WebKitSnapshot> download() const {
    return downloadSnapshot(texture.get(), viewWidth, viewHeight, zoomLevel);
  }
};

// Asks WebKit for a snapshot of the visible area; `completion` runs on the main thread with the
// texture or the failure.
void requestSnapshotTexture(WebKitWebView* webView, GCancellable* cancellable,
                            std::function<void(Outcome<SnapshotTexture>)> completion) {
  struct Call {
    std::function<void(Outcome<SnapshotTexture>)> completion;
    SnapshotTexture geometry;
  };
  auto* call = new Call{std::move(completion),
                        SnapshotTexture{.texture = nullptr,
                                        .viewWidth = static_cast<double>(gtk_widget_get_width(GTK_WIDGET(webView))),
                                        .viewHeight = static_cast<double>(gtk_widget_get_height(GTK_WIDGET(webView))),
                                        .zoomLevel = webkit_web_view_get_zoom_level(webView)}};
  webkit_web_view_get_snapshot(
      webView, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, cancellable,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<Call> call(static_cast<Call*>(data));
        GError* error = nullptr;
        std::shared_ptr<GdkTexture> texture(
            webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, &error),
            [](GdkTexture* t) {
              if (t) g_object_unref(t);
            });
        if (!texture) {
          auto failure = callError(error, "no snapshot");
          g_clear_error(&error);
          call->completion(Outcome<SnapshotTexture>::failure(failure));
          return;
        }
        call->geometry.texture = std::move(texture);
        call->completion(Outcome<SnapshotTexture>::success(std::move(call->geometry)));
      },
      call);
}

// The outcome of a download as the snapshot calls complete with it.
Outcome<WebKitSnapshot> downloadOutcome(std::optional<WebKitSnapshot> snapshot) {
  if (!snapshot) {
    return Outcome<WebKitSnapshot>::failure(
        std::make_exception_ptr(WebKitCallError("kvn", 0, "snapshot too large")));
  }
  return Outcome<WebKitSnapshot>::success(std::move(*snapshot));
}

}  // namespace

void WebKitView::takeSnapshotForDownload(
    std::function<void(Outcome<SnapshotDownload>)> completion) {
  if (closed_) {
    failLater(std::move(completion), "the web view is closed");
    return;
  }
  requestSnapshotTexture(
      webView_, static_cast<GCancellable*>(cancellable_),
      [completion = std::move(completion)](Outcome<SnapshotTexture> outcome) {
        if (outcome.error) {
          completion(Outcome<SnapshotDownload>::failure(outcome.error));
          return;
        }
        SnapshotDownload download = [shot = std::move(*outcome.value)] { return shot.download(); };
        completion(Outcome<SnapshotDownload>::success(std::move(download)));
      });
}

void WebKitView::takeSnapshot(std::function<void(Outcome<WebKitSnapshot>)> completion) {
  takeSnapshotForDownload([completion = std::move(completion)](Outcome<SnapshotDownload> outcome) {
    if (outcome.error) {
      completion(Outcome<WebKitSnapshot>::failure(outcome.error));
      return;
    }
    std::optional<WebKitSnapshot> snapshot = (*outcome.value)();
    // The pixels are copied; the texture goes before the completion runs.
    outcome.value.reset();
    completion(downloadOutcome(std::move(snapshot)));
  });
}

void WebKitView::takeSnapshotForWorker(std::function<void(Outcome<SnapshotDownload>)> completion) {
  if (closed_) {
    failLater(std::move(completion), "the web view is closed");
    return;
  }
  requestSnapshotTexture(
      webView_, static_cast<GCancellable*>(cancellable_),
      [completion = std::move(completion)](Outcome<SnapshotTexture> outcome) {
        if (outcome.error) {
          completion(Outcome<SnapshotDownload>::failure(outcome.error));
          return;
        }
        if (!GDK_IS_MEMORY_TEXTURE(outcome.value->texture.get())) {
          auto pixels = std::make_shared<std::optional<WebKitSnapshot>>(outcome.value->download());
          outcome.value.reset();
          SnapshotDownload copied = [pixels] { return std::move(*pixels); };
          completion(Outcome<SnapshotDownload>::success(std::move(copied)));
          return;
        }
        // Another thread only reads the texture's memory; the last reference goes back to the
        // main thread to be dropped there.
        std::shared_ptr<const SnapshotTexture> shot(
            new SnapshotTexture(std::move(*outcome.value)), [](const SnapshotTexture* held) {
              postToMainContext([held] { delete held; });
            });
        SnapshotDownload download = [shot] { return shot->download(); };
        completion(Outcome<SnapshotDownload>::success(std::move(download)));
      });
}

std::string WebKitView::title() const {
  if (closed_) return {};
  const char* title = webkit_web_view_get_title(webView_);
  return title ? title : "";
}

std::string WebKitView::url() const {
  if (closed_) return {};
  const char* uri = webkit_web_view_get_uri(webView_);
  return uri ? uri : "";
}

void WebKitView::load(const std::string& url) {
  if (closed_) return;
  webkit_web_view_load_uri(webView_, url.c_str());
}

void WebKitView::stopLoading() {
  if (closed_) return;
  webkit_web_view_stop_loading(webView_);
}

void WebKitView::setDelegate(WebKitViewDelegate delegate) {
  if (closed_) return;
  delegate_ = std::make_shared<WebKitViewDelegate>(std::move(delegate));
}

double WebKitView::viewportHeightPoints() const {
  if (closed_) return 0;
  const double zoom = webkit_web_view_get_zoom_level(webView_);
  const double height = gtk_widget_get_height(GTK_WIDGET(webView_));
  return zoom > 0 ? height / zoom : height;
}

void WebKitView::setViewportSize(double widthPoints, double heightPoints) {
  if (closed_ || !window_) return;
  const double w = std::isfinite(widthPoints) && widthPoints > 0 ? widthPoints : 1;
  const double h = std::isfinite(heightPoints) && heightPoints > 0 ? heightPoints : 1;
  viewportWidthPoints_ = w;
  viewportHeightPoints_ = h;
  const int width = devicePixels(w, renderScale_);
  const int height = devicePixels(h, renderScale_);
  // The view is allocated its size request wherever it lies. It lies wholly above and to the
  // left of the window's area, where GTK draws nothing of it. The window keeps the view's size,
  // which pages read as the size of the browser's window.
  gtk_widget_set_size_request(GTK_WIDGET(webView_), width, height);
  gtk_fixed_move(placement_, GTK_WIDGET(webView_), -width, -height);
  gtk_window_set_default_size(window_, width, height);
}

void WebKitView::setRenderScale(double scale) {
  if (closed_ || !window_) return;
  const double clamped = clampedRenderScale(scale);
  if (clamped == renderScale_) return;
  renderScale_ = clamped;
  webkit_web_view_set_zoom_level(webView_, renderScale_);
  setViewportSize(viewportWidthPoints_, viewportHeightPoints_);
}

}  // namespace kvn
