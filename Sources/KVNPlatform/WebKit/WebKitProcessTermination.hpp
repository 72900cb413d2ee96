#pragma once

namespace kvn {

// Why the web process of a view ended, as its "web-process-terminated" signal says.
enum class WebKitProcessTermination {
  crashed,
  // WebKit ended it at its memory limit (see WebKitLimitedWebContext).
  exceededMemoryLimit,
  // The application ended it itself.
  terminatedByAPI,
};

}  // namespace kvn
