#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "KVNPlatform/WebKit/WebKitMemoryBudget.hpp"
#include "KVNPlatform/WebKit/WebKitProcessKey.hpp"

typedef struct _WebKitWebView WebKitWebView;

namespace kvn {

// One web view under the memory watcher (WebKitMemoryWatcher), in a budget. It learns the view's
// web processes from their reports (WebKitProcessKey) as each page is made, so it knows the
// process the view shows now and those it used before (a page of another site gets a new one).
//
// When the watcher ends the view's process for its memory, the view's "web-process-terminated"
// says "terminated by the application"; the owner asks `takeMemoryStop()` and reports the end
// as the memory limit's.
//
// Main thread only. The watch holds a reference to the view and leaves the watcher when
// destroyed; it does not end the view's processes by itself (`endProcesses` does).
class WebKitMemoryWatch {
 public:
  WebKitMemoryWatch(WebKitWebView* webView, std::shared_ptr<WebKitMemoryBudget> budget);
  ~WebKitMemoryWatch();
  WebKitMemoryWatch(const WebKitMemoryWatch&) = delete;
  WebKitMemoryWatch& operator=(const WebKitMemoryWatch&) = delete;

  // True once after the watcher ended the view's process for its memory; false otherwise.
  bool takeMemoryStop();

  // Ends every web process the view has used, at once: the one it shows now through WebKit, the
  // others through the watcher. Used when the view closes, so that a page that never yields
  // cannot go on running (and allocating) after its window is gone.
  void endProcesses();

  // The processes the view has reported, oldest first; the last is the one it shows now.
  const std::vector<WebKitProcessKey>& processes() const { return processes_; }
  const std::shared_ptr<WebKitMemoryBudget>& budget() const { return budget_; }
  WebKitWebView* webView() const { return webView_; }

 private:
  friend class WebKitMemoryWatcher;
  static int userMessageReceived(WebKitWebView*, void* message, void* data);
  // The watcher is ending `key` for its memory.
  void markMemoryStop() { memoryStop_ = true; }

  WebKitWebView* webView_ = nullptr;
  std::shared_ptr<WebKitMemoryBudget> budget_;
  std::uint64_t id_ = 0;
  unsigned long handler_ = 0;
  std::vector<WebKitProcessKey> processes_;
  bool memoryStop_ = false;
};

}  // namespace kvn
