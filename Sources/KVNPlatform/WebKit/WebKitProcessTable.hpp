#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>

#include "KVNPlatform/WebKit/WebKitProcessKey.hpp"

namespace kvn {

// The web processes of this process as Linux lists them under /proc: found by their keys,
// measured and ended. Reads small files only and touches no WebKit object, so any thread may
// use it; the memory watcher calls it from its worker.
class WebKitProcessTable {
 public:
  // The web processes (named "WebKitWebProcess") that descend from this process, by key: WebKit
  // starts each one inside one or two sandbox processes of its own.
  static std::map<WebKitProcessKey, pid_t> webProcesses();

  // True while `pid` is a running web process of this process with `key`: neither ended, nor
  // left as a zombie, nor its ID taken by another process since.
  static bool matches(pid_t pid, const WebKitProcessKey& key);

  // The memory `pid` holds of its own: its resident anonymous memory and what of it is swapped
  // out, in bytes. File-backed pages (the libraries every web process shares) are left out, so
  // that the sum over several processes counts what they cost. None when it cannot be read.
  static std::optional<std::uint64_t> ownMemoryBytes(pid_t pid);

  // Ends the process with `key` at once (SIGKILL) when it is still running; checks its identity
  // first, so that a process ID taken by another process is never hit.
  static void end(pid_t pid, const WebKitProcessKey& key);

  // The key of `pid` as the process itself would give it; none when `pid` is not running.
  static std::optional<WebKitProcessKey> keyOf(pid_t pid);
};

}  // namespace kvn
