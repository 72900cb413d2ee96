#pragma once

namespace kvn {

// Why the web process of a view ended, as its "web-process-terminated" signal says, or why its
// loads failed all at once.
enum class WebKitProcessTermination {
  crashed,
  // It went past its memory limit: WebKit's own (see WebKitLimitedWebContext) or the memory
  // watcher's (WebKitMemoryWatcher).
  exceededMemoryLimit,
  // The application ended it itself.
  terminatedByAPI,
  // The view's page still runs, but the application's network process, which loads for every
  // view, went past the application's memory limit and was ended: the loads under way failed.
  networkProcessExceededMemoryLimit,
};

}  // namespace kvn
