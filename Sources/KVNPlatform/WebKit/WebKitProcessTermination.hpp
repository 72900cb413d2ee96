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
  // The view's page still runs, but the network process ended without the application ending
  // it: WebKit ended it past its own limit, it crashed, or another program killed it. The loads
  // under way failed.
  networkProcessEnded,
};

// The end is the network process's: the view's page stays, only its loads under way failed.
constexpr bool isNetworkProcessEnd(WebKitProcessTermination reason) {
  return reason == WebKitProcessTermination::networkProcessExceededMemoryLimit ||
         reason == WebKitProcessTermination::networkProcessEnded;
}

}  // namespace kvn
