/*
 * Puts a WebKit web view behind a pane that decides for itself what a page may do and passes the
 * remaining decisions and events to a replaceable delegate. `make` builds settings, script worlds,
 * view and memory watch in that order, then connects the signal handlers, which receive the pane
 * as a raw pointer. Each handler that calls the delegate first takes a shared copy of it. `close`
 * undoes the connections using the handler ids stored by `make`; after it the delegate is empty
 * and the navigation methods do nothing. The destructor runs `close` before it releases the view
 * and the session.
 */
#include "KVNPlatform/WebKit/WebKitBrowsePane.hpp"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "KVNPlatform/Base/GLibPtr.hpp"
#include "KVNPlatform/WebKit/WebKitLimitedWebContext.hpp"
#include "KVNPlatform/WebKit/WebKitPageRequestRefusals.hpp"
#include "KVNPlatform/WebKit/WebKitScriptValue.hpp"
#include "KVNPlatform/WebKit/WebKitSignalValues.hpp"

namespace kvn {

namespace {

// Lowers ASCII letters only, whatever the locale; other bytes pass unchanged. The lambda takes
// unsigned char so that bytes above 127 do not become negative on the way.
std::string lowerCase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(g_ascii_tolower(c)); });
  return text;
}

// One pending authentication request: answered once, by the first call, or cancelled when the
// last copy of the answer goes without a call.
class PendingAuthentication {
 public:
  // Takes a reference of its own, because the answer may come long after the signal handler that
  // received the request has returned.
  explicit PendingAuthentication(WebKitAuthenticationRequest* request)
      : request_(static_cast<WebKitAuthenticationRequest*>(g_object_ref(request))) {}
  // Cancels a request nobody answered. After an answer `request_` is empty and this does nothing.
  ~PendingAuthentication() { answer(std::nullopt); }
  PendingAuthentication(const PendingAuthentication&) = delete;
  PendingAuthentication& operator=(const PendingAuthentication&) = delete;

  // An empty `request_` marks the request as answered, so a second call returns at the first line.
  // No credential means cancel, not an attempt without one.
  void answer(std::optional<WebKitCredential> credential) {
    if (!request_) return;
    if (credential) {
      ::WebKitCredential* answer =
          webkit_credential_new(credential->user.c_str(), credential->password.c_str(),
                                WEBKIT_CREDENTIAL_PERSISTENCE_FOR_SESSION);
      // WebKit does not take over the credential passed here, so it is freed right after the call.
      webkit_authentication_request_authenticate(request_.get(), answer);
      webkit_credential_free(answer);
    } else {
      webkit_authentication_request_cancel(request_.get());
    }
    request_.reset();
  }

 private:
  GObjectPtr<WebKitAuthenticationRequest> request_;
};

// "Content-Disposition: attachment" asks the browser to save the body as a file.
bool isAttachment(WebKitURIResponse* response) {
  // A response that did not come over HTTP may have no headers; it then does not count as an
  // attachment.
  SoupMessageHeaders* headers = response ? webkit_uri_response_get_http_headers(response) : nullptr;
  if (!headers) return false;
  const char* disposition = soup_message_headers_get_one(headers, "Content-Disposition");
  if (!disposition) return false;
  std::string text = lowerCase(disposition);
  // Only the start of the value counts: " Attachment; filename=a.pdf" is lowered, `start` is 1,
  // and the ten characters from there equal "attachment". "inline" differs, and a value of blanks
  // alone gives npos and so false.
  const auto start = text.find_first_not_of(" \t");
  return start != std::string::npos && text.compare(start, 10, "attachment") == 0;
}

}  // namespace

// The signal handlers of a pane. Each receives the pane as its data.
struct WebKitBrowsePane::Signals {
  // Returns TRUE on every path, which tells WebKit that the decision has been made here and its
  // default handling must not follow.
  static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                               WebKitPolicyDecisionType type, gpointer data) {
    // Copied, so that a delegate that replaces itself stays alive until it returns.
    const auto keep = static_cast<WebKitBrowsePane*>(data)->delegate_;
    switch (type) {
      case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
        const WebKitNavigationRequest request =
            WebKitSignalValues::navigationRequest(decision, /*opensNewWindow=*/false);
        // Refuses by default: without a `decideNavigation` callback the answer is false, just as
        // when the callback says no.
        WebKitSignalValues::answer(decision,
                                   keep->decideNavigation && keep->decideNavigation(request));
        return TRUE;
      }
      case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
        auto* responseDecision = WEBKIT_RESPONSE_POLICY_DECISION(decision);
        WebKitURIResponse* response =
            webkit_response_policy_decision_get_response(responseDecision);
        // Either would become a download: the body is not loaded at all.
        WebKitSignalValues::answer(
            decision, webkit_response_policy_decision_is_mime_type_supported(responseDecision) &&
                          !isAttachment(response));
        return TRUE;
      }
      default:
        // A new window is never opened.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
  }

  static gboolean loadFailed(WebKitWebView*, WebKitLoadEvent event, gchar* failingURI,
                             GError* error, gpointer data) {
    const auto keep = static_cast<WebKitBrowsePane*>(data)->delegate_;
    // The two events that come before a load is committed. A failure after the commit, such as a
    // connection lost halfway through the body, is still marked handled but is not passed to the
    // delegate.
    const bool provisional = event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED;
    if (provisional && keep->provisionalLoadFailed) {
      keep->provisionalLoadFailed(WebKitSignalValues::loadError(failingURI, error));
    }
    // Handled: WebKit shows no error page of its own, so a pane that failed shows no page.
    return TRUE;
  }

  static void webProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                   gpointer data) {
    auto* self = static_cast<WebKitBrowsePane*>(data);
    const auto keep = self->delegate_;
    // The memory watcher ends a process through WebKit, which then says "terminated by the
    // application", or without it, which WebKit takes for a crash; the watch knows better.
    const WebKitProcessTermination reported = WebKitSignalValues::processTermination(reason);
    // For example, when WebKit reports a crash and `takeMemoryStop` returns true, the delegate
    // hears `exceededMemoryLimit`; when it returns false, the delegate hears the crash as
    // reported.
    const WebKitProcessTermination termination =
        self->watchedView_->takeMemoryStop(reported) ? WebKitProcessTermination::exceededMemoryLimit
                                                     : reported;
    if (keep->webProcessTerminated) keep->webProcessTerminated(termination);
  }

  static gboolean authenticate(WebKitWebView*, WebKitAuthenticationRequest* request,
                               gpointer data) {
    const auto keep = static_cast<WebKitBrowsePane*>(data)->delegate_;
    // Shared, because std::function may be copied: all copies of the callback answer the same
    // request. A delegate may keep the callback and answer later, since its copy keeps the request
    // alive after this handler returns; dropping it uncalled cancels the request.
    auto pending = std::make_shared<PendingAuthentication>(request);
    if (keep->authenticate) {
      keep->authenticate(WebKitSignalValues::challenge(request),
                         [pending](std::optional<WebKitCredential> credential) {
                           pending->answer(std::move(credential));
                         });
    }
    // Without a delegate the last copy of `pending` goes here, which cancels the challenge.
    return TRUE;
  }

  static gboolean queryPermissionState(WebKitWebView*, WebKitPermissionStateQuery* query,
                                       gpointer) {
    // Answers a page that asks for the state of a permission, without consulting the delegate.
    webkit_permission_state_query_finish(query, WEBKIT_PERMISSION_STATE_DENIED);
    return TRUE;
  }

  static void notify(GObject*, GParamSpec* spec, gpointer data) {
    const auto keep = static_cast<WebKitBrowsePane*>(data)->delegate_;
    // One handler serves both "notify::uri" and "notify::is-loading"; the property name tells them
    // apart. The callbacks carry no value, so the delegate reads it from the pane.
    const std::string_view name = spec->name;
    if (name == "uri" && keep->urlChanged) keep->urlChanged();
    if (name == "is-loading" && keep->loadingChanged) keep->loadingChanged();
  }

  static void historyChanged(WebKitBackForwardList*, WebKitBackForwardListItem*, gpointer,
                             gpointer data) {
    const auto keep = static_cast<WebKitBrowsePane*>(data)->delegate_;
    if (keep->historyChanged) keep->historyChanged();
  }

  static void downloadStarted(WebKitNetworkSession*, WebKitDownload* download, gpointer data) {
    auto* self = static_cast<WebKitBrowsePane*>(data);
    WebKitWebView* owner = webkit_download_get_web_view(download);
    // The signal comes from the session, which other views may share. A download that belongs to
    // another view is left alone; one of this pane's view, or one with no view at all, is
    // cancelled.
    if (!owner || owner == self->webView_) webkit_download_cancel(download);
  }

  static void scriptMessage(WebKitUserContentManager*, JSCValue* value, gpointer data) {
    // Unlike the other handlers, this one receives its script world as data, not the pane.
    const auto* world = static_cast<const ScriptWorld*>(data);
    if (!world->onMessage) return;
    WebKitScriptResult message;
    // The handler is called from GLib's C code, so a failed conversion is caught here and the
    // message dropped without reaching `onMessage`.
    try {
      message = WebKitScriptValue::toJSON(value);
    } catch (const std::exception&) {
      return;  // a message too deep or too large to be one of ours
    }
    world->onMessage(message);
  }
};

std::unique_ptr<WebKitBrowsePane> WebKitBrowsePane::make(const Options& options) {
  if (!options.networkSession) throw std::invalid_argument("a browse pane needs a network session");
  std::unique_ptr<WebKitBrowsePane> pane(new WebKitBrowsePane());
  // The pane's own reference, given back in the destructor; the caller keeps its own.
  pane->session_ = static_cast<WebKitNetworkSession*>(g_object_ref(options.networkSession));

  const GObjectPtr<WebKitSettings> settings(webkit_settings_new());
  webkit_settings_set_javascript_can_open_windows_automatically(settings.get(), FALSE);
  webkit_settings_set_enable_fullscreen(settings.get(), FALSE);
  webkit_settings_set_user_agent(
      settings.get(), WebKitSignalValues::userAgent(webkit_settings_get_user_agent(settings.get()),
                                                    options.applicationNameForUserAgent)
                          .c_str());

  const GObjectPtr<WebKitUserContentManager> manager(webkit_user_content_manager_new());
  for (const ScriptWorld& world : options.scriptWorlds) {
    // Each world lives in its own allocation, so the address handed to the signal below stays
    // valid when `worlds_` grows.
    auto& kept = pane->worlds_.emplace_back(std::make_unique<ScriptWorld>(world));
    webkit_user_content_manager_register_script_message_handler(
        manager.get(), kept->handlerName.c_str(), kept->worldName.c_str());
    // Remembered for `close`, which needs both names to unregister the handler.
    pane->messageHandlers_.emplace_back(kept->handlerName, kept->worldName);
    // The signal detail limits the connection to one handler name: "notes" gives
    // "script-message-received::notes".
    const std::string signal = "script-message-received::" + kept->handlerName;
    pane->managerHandlers_.push_back(g_signal_connect(
        manager.get(), signal.c_str(), G_CALLBACK(&Signals::scriptMessage), kept.get()));
  }
  // A second pass, so that every world's message handler is registered before the first script is
  // added. A world without source gets its handler but no script.
  for (const ScriptWorld& world : options.scriptWorlds) {
    if (world.source.empty()) continue;
    WebKitUserScript* script = webkit_user_script_new_for_world(
        world.source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, world.worldName.c_str(), nullptr, nullptr);
    webkit_user_content_manager_add_script(manager.get(), script);
    webkit_user_script_unref(script);
  }

  // Context, session and content manager can only be set while the view is being constructed,
  // which is why they are all prepared beforehand.
  auto* webView = WEBKIT_WEB_VIEW(g_object_new(
      WEBKIT_TYPE_WEB_VIEW, "web-context", WebKitLimitedWebContext::get(), "network-session",
      pane->session_, "settings", settings.get(), "user-content-manager", manager.get(), nullptr));
  // A new widget has a floating reference; sinking it makes it the pane's own, so the view
  // survives being removed from its parent widget.
  pane->webView_ = static_cast<WebKitWebView*>(g_object_ref_sink(webView));
  pane->view_ = WebKitView::adopt(pane->webView_);
  pane->watchedView_ = std::make_unique<WebKitWatchedView>(pane->webView_, options.memoryBudget);

  WebKitBrowsePane* self = pane.get();
  // The end of the network process reaches the delegate through the same callback as the end of a
  // web process.
  self->watchedView_->onNetworkProcessEnded = [self](WebKitProcessTermination reason) {
    const auto keep = self->delegate_;
    if (keep->webProcessTerminated) keep->webProcessTerminated(reason);
  };
  // Keeps each id, since `close` disconnects the view's handlers one by one. They hold the pane
  // without owning it and must not outlive it.
  auto connect = [self](const char* name, GCallback callback) {
    self->handlers_.push_back(g_signal_connect(self->webView_, name, callback, self));
  };
  connect("decide-policy", G_CALLBACK(&Signals::decidePolicy));
  connect("load-failed", G_CALLBACK(&Signals::loadFailed));
  connect("web-process-terminated", G_CALLBACK(&Signals::webProcessTerminated));
  connect("authenticate", G_CALLBACK(&Signals::authenticate));
  connect("query-permission-state", G_CALLBACK(&Signals::queryPermissionState));
  connect("notify::uri", G_CALLBACK(&Signals::notify));
  connect("notify::is-loading", G_CALLBACK(&Signals::notify));
  for (const auto id : WebKitPageRequestRefusals::connect(pane->webView_)) {
    pane->handlers_.push_back(id);
  }
  // The list and the session are objects separate from the view, so their ids are stored apart: an
  // id is only valid on the object it was connected to.
  pane->historyHandler_ = g_signal_connect(webkit_web_view_get_back_forward_list(pane->webView_),
                                           "changed", G_CALLBACK(&Signals::historyChanged), self);
  pane->sessionHandlers_.push_back(g_signal_connect(pane->session_, "download-started",
                                                    G_CALLBACK(&Signals::downloadStarted), self));
  return pane;
}

WebKitBrowsePane::~WebKitBrowsePane() {
  // Comes first because it still uses the view, the watch and the session that the following lines
  // release.
  close();
  view_.reset();
  watchedView_.reset();
  if (webView_) g_object_unref(webView_);
  if (session_) g_object_unref(session_);
}

void WebKitBrowsePane::close() {
  if (closed_) return;
  // Set before anything else, so a call that arrives while closing returns at once.
  closed_ = true;
  // Replaced before loading stops, so events raised by the stop find a delegate without callbacks.
  // A handler already running keeps the old delegate through its own copy.
  delegate_ = std::make_shared<Delegate>();
  webkit_web_view_stop_loading(webView_);
  for (const auto id : handlers_) g_signal_handler_disconnect(webView_, id);
  handlers_.clear();
  if (historyHandler_) {
    g_signal_handler_disconnect(webkit_web_view_get_back_forward_list(webView_), historyHandler_);
    historyHandler_ = 0;
  }
  for (const auto id : sessionHandlers_) g_signal_handler_disconnect(session_, id);
  sessionHandlers_.clear();
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(webView_);
  // The data of these handlers points into `worlds_`, so they must be gone before the worlds are
  // destroyed.
  for (const auto id : managerHandlers_) g_signal_handler_disconnect(manager, id);
  managerHandlers_.clear();
  for (const auto& [handler, world] : messageHandlers_) {
    webkit_user_content_manager_unregister_script_message_handler(manager, handler.c_str(),
                                                                  world.c_str());
  }
  messageHandlers_.clear();
  // A page that went on loading after the pane closed would find every request refused.
  view_->close();
  // By now the termination handler is disconnected and the delegate is empty, so a process ended
  // here is not reported to the former delegate.
  watchedView_->endProcesses();
}

void WebKitBrowsePane::setDelegate(Delegate delegate) {
  // Keeps the empty delegate set by `close` in place.
  if (closed_) return;
  // A new object rather than an assignment into the old one, which a running handler may still be
  // using.
  delegate_ = std::make_shared<Delegate>(std::move(delegate));
}

GtkWidget* WebKitBrowsePane::widget() const { return GTK_WIDGET(webView_); }

std::string WebKitBrowsePane::url() const {
  // WebKit gives null while the view has no address yet; callers get an empty string.
  const char* uri = webkit_web_view_get_uri(webView_);
  return uri ? uri : "";
}

bool WebKitBrowsePane::isLoading() const { return webkit_web_view_is_loading(webView_); }

bool WebKitBrowsePane::canGoBack() const { return webkit_web_view_can_go_back(webView_); }

bool WebKitBrowsePane::canGoForward() const { return webkit_web_view_can_go_forward(webView_); }

bool WebKitBrowsePane::hasCurrentHistoryItem() const {
  return webkit_back_forward_list_get_current_item(
             webkit_web_view_get_back_forward_list(webView_)) != nullptr;
}

void WebKitBrowsePane::load(const std::string& url) {
  // After `close` the policy handler is disconnected, so a load started then would bypass
  // `decideNavigation`; the navigation methods below check `closed_` too.
  if (!closed_) webkit_web_view_load_uri(webView_, url.c_str());
}

void WebKitBrowsePane::reload() {
  if (!closed_) webkit_web_view_reload(webView_);
}

void WebKitBrowsePane::goBack() {
  if (!closed_) webkit_web_view_go_back(webView_);
}

void WebKitBrowsePane::goForward() {
  if (!closed_) webkit_web_view_go_forward(webView_);
}

void WebKitBrowsePane::stopLoading() {
  if (!closed_) webkit_web_view_stop_loading(webView_);
}

}  // namespace kvn
