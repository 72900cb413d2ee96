#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "KVNPlatform/WebKit/WebKitMemoryLimit.hpp"
#include "KVNPlatform/WebKit/WebKitProcessTable.hpp"

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitMemoryPressureSettings WebKitMemoryPressureSettings;

namespace kvn {

// The web context every web view of the application is made in: its web processes run under
// WebKit's memory-pressure handling with a memory limit (WebKitMemoryLimit). Past half the limit
// a process releases its caches, past three quarters it does so urgently, and at the limit WebKit
// ends it; its view then reports "web-process-terminated" with the reason "exceeded memory
// limit", and the owner of the view ends its work with a failure.
//
// WebKit takes the limit when a context is made and hands it to each web process as it starts,
// so the limit lives in the context: one per process, made on first use with the limit of this
// machine unless `use` was called first. The network processes started afterwards release
// memory towards the application's limit, which the memory watcher (WebKitMemoryWatcher) holds
// all WebKit processes to; WebKit itself ends a network process only well past that limit.
// Main thread only.
class WebKitLimitedWebContext {
 public:
  // The context for new web views; the caller does not own it.
  static WebKitWebContext* get();
  // Makes web views from now on in a new context with `limit` (none: WebKit's own defaults).
  // Views made before keep their context and its limit.
  static void use(const std::optional<WebKitMemoryLimit>& limit);
  // The limit of the context for new web views; the budgets of new windows take it
  // (WebKitMemoryBudget).
  static std::optional<WebKitMemoryLimit> limit();

  // The memory-pressure settings WebKit is given under `limit` for processes of `kind`; the
  // caller owns them (g_autoptr). A web process is ended at `limit`; the network process
  // releases memory towards the application's limit and is ended by WebKit only well past it,
  // so that the memory watcher ends it first and tells every view.
  static WebKitMemoryPressureSettings* pressureSettings(const WebKitMemoryLimit& limit,
                                                        WebKitProcessKind kind);

  // The folder of the web process extension that reports each web process to its views
  // (WebKitMemoryWatcher): the build's while the program runs from its build, else the one
  // installed with the program, found from the program's own path.
  static std::string extensionsDirectory();
  // The same for the program at `program`; empty when `program` is.
  static std::string extensionsDirectory(const std::filesystem::path& program);
};

}  // namespace kvn
