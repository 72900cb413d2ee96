/*
 * Ties one web view to the shared memory watcher. The constructor subscribes to two of the view's
 * signals and then joins the watcher, whose id marks each later call. The signal handlers forward
 * process reports and load steps under that id; the watcher calls back through `endForMemory` and
 * `networkProcessEnded`. A flag set in `endForMemory` waits for `takeMemoryStop` to consume it.
 */
#include "KVNPlatform/WebKit/WebKitWatchedView.hpp"

#include <string_view>
#include <utility>

#include <webkit/webkit.h>

namespace kvn {

WebKitWatchedView::WebKitWatchedView(WebKitWebView* webView,
                                     std::shared_ptr<WebKitMemoryBudget> budget)
    : webView_(static_cast<WebKitWebView*>(g_object_ref(webView))),
      budget_(budget ? std::move(budget) : WebKitMemoryBudget::atContextLimit()) {
  messageHandler_ = g_signal_connect(webView_, "user-message-received",
                                     G_CALLBACK(&WebKitWatchedView::userMessageReceived), this);
  loadHandler_ = g_signal_connect(webView_, "load-changed",
                                  G_CALLBACK(&WebKitWatchedView::loadChanged), this);
  id_ = WebKitMemoryWatcher::shared().join(*this, *budget_);
}

WebKitWatchedView::~WebKitWatchedView() {
  WebKitMemoryWatcher::shared().leave(id_);
  // Both handlers carry `this` as a raw pointer, and the view can outlive this object if others
  // hold references, so they must go before it does.
  g_signal_handler_disconnect(webView_, messageHandler_);
  g_signal_handler_disconnect(webView_, loadHandler_);
  g_object_unref(webView_);
}

int WebKitWatchedView::userMessageReceived(WebKitWebView*, void* message, void* data) {
  auto* userMessage = static_cast<WebKitUserMessage*>(message);
  // FALSE leaves a message of another name to other handlers.
  if (std::string_view(webkit_user_message_get_name(userMessage)) != WebKitProcessKey::messageName) {
    return FALSE;
  }
  GVariant* parameters = webkit_user_message_get_parameters(userMessage);
  // A message of the right name with a malformed payload is still consumed, but reports nothing.
  // `g_variant_get` below needs exactly this type.
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(tx)"))) return TRUE;
  guint64 pidNamespace = 0;
  gint64 pid = 0;
  g_variant_get(parameters, "(tx)", &pidNamespace, &pid);
  const auto* self = static_cast<WebKitWatchedView*>(data);
  WebKitMemoryWatcher::shared().reported(self->id_,
                                         WebKitProcessKey{.pidNamespace = pidNamespace, .pid = pid});
  return TRUE;
}

void WebKitWatchedView::loadChanged(WebKitWebView*, int event, void* data) {
  const std::uint64_t id = static_cast<WebKitWatchedView*>(data)->id_;
  if (event == WEBKIT_LOAD_STARTED) WebKitMemoryWatcher::shared().startedLoading(id);
  if (event == WEBKIT_LOAD_FINISHED) WebKitMemoryWatcher::shared().loadedPage(id);
}

bool WebKitWatchedView::takeMemoryStop(WebKitProcessTermination reported) {
  // Reading the flag clears it, so one stop is claimed once. The watcher is asked only when the
  // flag was unset and WebKit reported a crash.
  if (std::exchange(memoryStop_, false)) return true;
  return reported == WebKitProcessTermination::crashed &&
         WebKitMemoryWatcher::shared().takeUnreportedMemoryEnd(id_);
}

void WebKitWatchedView::endProcesses() {
  webkit_web_view_terminate_web_process(webView_);
  WebKitMemoryWatcher::shared().endProcessesOf(id_);
}

std::vector<WebKitProcess> WebKitWatchedView::processes() const {
  return WebKitMemoryWatcher::shared().processesOf(id_);
}

void WebKitWatchedView::endForMemory() {
  // Set before the call, so a termination signal emitted during it already finds the flag.
  memoryStop_ = true;
  webkit_web_view_terminate_web_process(webView_);
}

void WebKitWatchedView::networkProcessEnded(WebKitProcessTermination reason) {
  // Copied: the owner may replace it while it runs.
  if (auto ended = onNetworkProcessEnded) ended(reason);
}

}  // namespace kvn
