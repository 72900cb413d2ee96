/*
 * Keeps the list of web processes behind one view, fed by messages that arrive as a signal on the
 * view, and passes each report to the shared watcher. The watch registers with the watcher on
 * construction and leaves it on destruction.
 */
#include "KVNPlatform/WebKit/WebKitMemoryWatch.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include <webkit/webkit.h>

#include "KVNPlatform/WebKit/WebKitMemoryWatcher.hpp"

namespace kvn {

namespace {

// A view keeps the reports of this many processes at most: a page of another site gets a new
// process, and the old ones end with their pages.
constexpr std::size_t keptProcesses = 16;

}  // namespace

WebKitMemoryWatch::WebKitMemoryWatch(WebKitWebView* webView,
                                     std::shared_ptr<WebKitMemoryBudget> budget)
    : webView_(static_cast<WebKitWebView*>(g_object_ref(webView))),
      budget_(budget ? std::move(budget) : WebKitMemoryBudget::atContextLimit()) {
  handler_ = g_signal_connect(webView_, "user-message-received",
                              G_CALLBACK(&WebKitMemoryWatch::userMessageReceived), this);
  WebKitMemoryWatcher::shared().join(*this);
}

WebKitMemoryWatch::~WebKitMemoryWatch() {
  WebKitMemoryWatcher::shared().leave(*this);
  // The handler carries a pointer to this object, and the view may outlive it through other
  // references.
  g_signal_handler_disconnect(webView_, handler_);
  g_object_unref(webView_);
}

int WebKitMemoryWatch::userMessageReceived(WebKitWebView*, void* message, void* data) {
  auto* userMessage = static_cast<WebKitUserMessage*>(message);
  if (std::string_view(webkit_user_message_get_name(userMessage)) != WebKitProcessKey::messageName) {
    return FALSE;
  }
  GVariant* parameters = webkit_user_message_get_parameters(userMessage);
  // A message of the right name but another shape is consumed without being recorded.
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(tx)"))) return TRUE;
  guint64 pidNamespace = 0;
  gint64 pid = 0;
  g_variant_get(parameters, "(tx)", &pidNamespace, &pid);
  const WebKitProcessKey key{.pidNamespace = pidNamespace, .pid = pid};
  auto* self = static_cast<WebKitMemoryWatch*>(data);
  auto& processes = self->processes_;
  // A process that reports again moves to the end, so the last entry stays the latest: A, B, then
  // A again gives B, A.
  std::erase(processes, key);
  processes.push_back(key);
  // The seventeenth process pushes out the oldest.
  if (processes.size() > keptProcesses) processes.erase(processes.begin());
  WebKitMemoryWatcher::shared().reported(*self, key);
  return TRUE;
}

// Reading the mark clears it, so one stop is not reported twice.
bool WebKitMemoryWatch::takeMemoryStop() { return std::exchange(memoryStop_, false); }

void WebKitMemoryWatch::endProcesses() {
  webkit_web_view_terminate_web_process(webView_);
  // The list includes the latest reported process too, not just the earlier ones.
  WebKitMemoryWatcher::shared().end(processes_);
}

}  // namespace kvn
