// Loaded by WebKit into every web process of the application's web contexts (see
// WebKitLimitedWebContext). For each page the process creates, it tells the page's view which
// process it is, so that the application can watch the process's memory from outside: a page
// that never yields keeps the process's own memory checks from ever running.
//
// The report is sent as the page is made, before any of its scripts run, so a page cannot hold
// it back.

#include <unistd.h>

#include <array>
#include <string_view>

#include <webkit/webkit-web-process-extension.h>

#include "KVNPlatform/WebKit/WebKitProcessKey.hpp"

namespace {

// This process's key; its namespace is 0 when the link cannot be read, which no watcher
// matches.
kvn::WebKitProcessKey ownKey() {
  std::array<char, 64> link{};
  const ssize_t length = readlink("/proc/self/ns/pid", link.data(), link.size() - 1);
  const auto pidNamespace =
      length > 0 ? kvn::WebKitProcessKey::namespaceOfLink(
                       std::string_view(link.data(), static_cast<std::size_t>(length)))
                 : std::nullopt;
  return kvn::WebKitProcessKey{.pidNamespace = pidNamespace.value_or(0), .pid = getpid()};
}

void pageCreated(WebKitWebProcessExtension*, WebKitWebPage* page, gpointer) {
  const kvn::WebKitProcessKey key = ownKey();
  GVariant* parameters = g_variant_new("(tx)", static_cast<guint64>(key.pidNamespace),
                                       static_cast<gint64>(key.pid));
  // The message takes the floating parameters, and sending takes the message.
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(kvn::WebKitProcessKey::messageName, parameters), nullptr,
      nullptr, nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_process_extension_initialize(
    WebKitWebProcessExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(pageCreated), nullptr);
}
