// Run from an installation: loads a page that allocates in a loop that never yields into a web
// view under a small memory limit, and exits 0 once the view's web process reported itself and
// the memory watcher ended it at the view's budget. Without the reporter the application's limit
// would end it as well, also named as the memory limit's; so the process that reported itself to
// the view tells whether the installed reporter ran.

#include <cstdio>
#include <optional>
#include <string>

#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "KVNPlatform/WebKit/WebKitBrowsePane.hpp"
#include "KVNPlatform/WebKit/WebKitLimitedWebContext.hpp"

namespace {

// Allocates up to 768 MiB without ever yielding, past the 320 MiB budget below.
constexpr const char* hungryPage =
    "data:text/html,<!doctype html><title>hungry</title><script>"
    "setTimeout(() => { const held = []; let taken = 0;"
    " for (;;) { if (taken < 768) { held.push(new Uint8Array(4 << 20).fill(1)); taken += 4; } } }, 0);"
    "</script>";

}  // namespace

int main() {
  using namespace kvn;
  gtk_init();
  WebKitLimitedWebContext::use(WebKitMemoryLimit{.megabytes = 320, .pollIntervalSeconds = 0.2});
  std::printf("extensions: %s\n", WebKitLimitedWebContext::extensionsDirectory().c_str());

  WebKitNetworkSession* session = webkit_network_session_new_ephemeral();
  auto pane = WebKitBrowsePane::make({.networkSession = session});
  std::optional<WebKitProcessTermination> ended;
  bool reported = false;
  pane->setDelegate({
      .decideNavigation = [](const WebKitNavigationRequest&) { return true; },
      .webProcessTerminated = [&](WebKitProcessTermination reason) { ended = reason; },
  });
  GtkWidget* window = gtk_window_new();
  gtk_window_set_child(GTK_WINDOW(window), pane->widget());
  gtk_window_present(GTK_WINDOW(window));
  pane->load(hungryPage);

  // Waits for the end, which the budget brings within a few seconds; the caller's time limit
  // ends a run in which nothing ends the page.
  while (!ended) {
    g_main_context_iteration(nullptr, TRUE);
    reported = reported || !pane->watchedView().processes().empty();
  }
  const bool atBudget = *ended == WebKitProcessTermination::exceededMemoryLimit;
  std::printf("reported: %s, ended at the budget: %s\n", reported ? "yes" : "no", atBudget ? "yes" : "no");
  pane->close();
  pane.reset();
  gtk_window_destroy(GTK_WINDOW(window));
  g_object_unref(session);
  return reported && atBudget ? 0 : 1;
}
