#include "KVNPlatform/WebKit/WebKitLimitedWebContext.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <webkit/webkit.h>

#include "KVNPlatform/Base/GLibPtr.hpp"
#include "KVNPlatform/WebKit/WebKitMemoryWatcher.hpp"

namespace kvn {

namespace {

// A process releases what it can spare at half its limit and urgently at three quarters, so
// that a page that only caches generously never reaches the end; at the limit itself it is
// ended.
constexpr double conservativeThreshold = 0.5;
constexpr double strictThreshold = 0.75;
constexpr double killThreshold = 1.0;
// The network process loads for every view, and its limit is the application's. WebKit cannot be
// told never to end it: it reads a kill threshold of 0 as none given and then ends a process
// without pages at a size of its own (3 GB), below the application's limit on most machines.
// So it ends the network process only at half as much again as the application's limit, which
// the memory watcher holds all WebKit processes together to: the watcher ends it first, and
// tells every view. WebKit's end remains for a process that grows faster than the watcher
// looks; the watcher tells the views of that end as well.
constexpr double networkKillThreshold = 1.5;

// Fills `settings` with a limit of `megabytes`, `limit`'s poll interval and the thresholds.
// WebKit refuses a threshold that is not above the next lower one as it stands, so they are set
// from the top down.
void applyLimit(WebKitMemoryPressureSettings* settings, std::uint64_t megabytes,
                const WebKitMemoryLimit& limit, double killThreshold) {
  webkit_memory_pressure_settings_set_memory_limit(settings, static_cast<guint>(megabytes));
  webkit_memory_pressure_settings_set_kill_threshold(settings, killThreshold);
  webkit_memory_pressure_settings_set_strict_threshold(settings, strictThreshold);
  webkit_memory_pressure_settings_set_conservative_threshold(settings, conservativeThreshold);
  webkit_memory_pressure_settings_set_poll_interval(settings, limit.pollIntervalSeconds);
}

// The context in use and its limit; they live as long as the process.
GObjectPtr<WebKitWebContext>& current() {
  static GObjectPtr<WebKitWebContext> context;
  return context;
}

std::optional<WebKitMemoryLimit>& currentLimit() {
  static std::optional<WebKitMemoryLimit> limit;
  return limit;
}

void loadExtension(WebKitWebContext* context) {
  webkit_web_context_set_web_process_extensions_directory(
      context, WebKitLimitedWebContext::extensionsDirectory().c_str());
}

}  // namespace

WebKitWebContext* WebKitLimitedWebContext::get() {
  if (!current()) use(WebKitMemoryLimit::forThisMachine());
  return current().get();
}

std::optional<WebKitMemoryLimit> WebKitLimitedWebContext::limit() {
  if (!current()) use(WebKitMemoryLimit::forThisMachine());
  return currentLimit();
}

std::string WebKitLimitedWebContext::extensionsDirectory() {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  return extensionsDirectory(error ? fs::path() : program);
}

std::string WebKitLimitedWebContext::extensionsDirectory(const std::filesystem::path& program) {
  // The build's folder serves only a program that runs from that build. An installed program
  // never loads code from a folder that merely stands where a build once was: anyone may make
  // that folder on another machine. It finds its own beside itself, as installed under whatever
  // prefix (and staging folder) the installation chose.
  namespace fs = std::filesystem;
  const fs::path build = fs::path(KVN_WEB_PROCESS_EXTENSION_BUILD_DIR).parent_path();
  const auto [inBuild, inProgram] =
      std::mismatch(build.begin(), build.end(), program.begin(), program.end());
  if (!program.empty() && inBuild == build.end()) return KVN_WEB_PROCESS_EXTENSION_BUILD_DIR;
  if (program.empty()) return {};
  return (program.parent_path() / KVN_WEB_PROCESS_EXTENSION_FROM_PROGRAM).lexically_normal();
}

WebKitMemoryPressureSettings* WebKitLimitedWebContext::pressureSettings(
    const WebKitMemoryLimit& limit, WebKitProcessKind kind) {
  WebKitMemoryPressureSettings* settings = webkit_memory_pressure_settings_new();
  if (kind == WebKitProcessKind::network) {
    applyLimit(settings, limit.applicationLimitMegabytes(), limit, networkKillThreshold);
  } else {
    applyLimit(settings, limit.megabytes, limit, killThreshold);
  }
  return settings;
}

void WebKitLimitedWebContext::use(const std::optional<WebKitMemoryLimit>& limit) {
  currentLimit() = limit;
  std::optional<std::uint64_t> applicationBytes;
  if (limit) applicationBytes = limit->applicationLimitMegabytes() * std::uint64_t{1024 * 1024};
  WebKitMemoryWatcher::shared().setApplicationLimit(applicationBytes);
  if (!limit) {
    current().reset(webkit_web_context_new());
    loadExtension(current().get());
    return;
  }
  // Both calls copy the settings.
  g_autoptr(WebKitMemoryPressureSettings) network =
      pressureSettings(*limit, WebKitProcessKind::network);
  webkit_network_session_set_memory_pressure_settings(network);
  g_autoptr(WebKitMemoryPressureSettings) settings =
      pressureSettings(*limit, WebKitProcessKind::web);
  current().reset(WEBKIT_WEB_CONTEXT(
      g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", settings, nullptr)));
  loadExtension(current().get());
}

}  // namespace kvn
