#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "KVNPlatform/WebKit/WebKitMemoryBudget.hpp"
#include "KVNPlatform/WebKit/WebKitMemoryWatcher.hpp"
#include "KVNPlatform/WebKit/WebKitProcessTermination.hpp"

typedef struct _WebKitWebView WebKitWebView;

namespace kvn {

// A web view under the memory watcher (WebKitMemoryWatcher), in a budget: it passes on the
// reports of the view's web processes (WebKitProcessKey) as each page is made, and ends the
// process the view shows when the watcher asks.
//
// When the watcher ends the view's process for its memory, the view's "web-process-terminated"
// says "terminated by the application", or, for a view without its reporter, which the watcher
// ends without WebKit, "crashed"; the owner asks `takeMemoryStop` and reports the end as the
// memory limit's. When a network process that loaded for the view ends, whoever ended it,
// `onNetworkProcessEnded` runs.
//
// Main thread only. Holds a reference to the view and leaves the watcher when destroyed; it
// does not end the view's processes by itself (`endProcesses` does).
class WebKitWatchedView final : public WebKitMemoryWatcher::View {
 public:
  WebKitWatchedView(WebKitWebView* webView, std::shared_ptr<WebKitMemoryBudget> budget);
  ~WebKitWatchedView() override;
  WebKitWatchedView(const WebKitWatchedView&) = delete;
  WebKitWatchedView& operator=(const WebKitWatchedView&) = delete;

  // True once after the watcher ended the view's process for its memory, given what WebKit
  // reported of the end (`reported`); false otherwise. A view to which no process ever reported
  // itself cannot be told for certain: a crash just after the watcher ended a web process that
  // no view showed is taken for that end (WebKitMemoryWatcher::takeUnreportedMemoryEnd).
  bool takeMemoryStop(WebKitProcessTermination reported);

  // Ends every web process the view has used, at once: the one it shows now through WebKit, the
  // others through the watcher. Used when the view closes, so that a page that never yields
  // cannot go on running (and allocating) after its window is gone.
  void endProcesses();

  // Runs on the main thread when a network process that loaded for the view ended, with why
  // (WebKitMemoryWatcher::View::networkProcessEnded); the owner tells the user. Outside
  // WebKit's signals.
  std::function<void(WebKitProcessTermination)> onNetworkProcessEnded;

  // The view's processes that still run, as the watcher last found them, oldest first; the last
  // is the one it shows now.
  std::vector<WebKitProcess> processes() const;
  const std::shared_ptr<WebKitMemoryBudget>& budget() const { return budget_; }
  WebKitWebView* webView() const { return webView_; }

 private:
  static int userMessageReceived(WebKitWebView*, void* message, void* data);
  static void loadChanged(WebKitWebView*, int event, void* data);
  void endForMemory() override;
  void networkProcessEnded(WebKitProcessTermination reason) override;

  WebKitWebView* webView_ = nullptr;
  std::shared_ptr<WebKitMemoryBudget> budget_;
  std::uint64_t id_ = 0;
  unsigned long messageHandler_ = 0;
  unsigned long loadHandler_ = 0;
  bool memoryStop_ = false;
};

}  // namespace kvn
