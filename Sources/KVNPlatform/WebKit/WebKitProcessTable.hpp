#pragma once

#include <sys/types.h>

#include <compare>
#include <cstdint>
#include <optional>
#include <vector>

#include "KVNPlatform/WebKit/WebKitProcessKey.hpp"

namespace kvn {

// One running process as this process sees it: its process ID and the time it started (clock
// ticks after boot, field 22 of /proc/<pid>/stat). A process ID is handed out again once its
// process has ended; the pair names one process only, so that a process that took over an
// ended one's ID is never measured or ended in its place.
struct WebKitProcess {
  pid_t pid = 0;
  std::uint64_t startTime = 0;

  auto operator<=>(const WebKitProcess&) const = default;
};

// The processes WebKit starts for this process: the web processes, which show pages, and the
// network processes, which load for every page of the application.
enum class WebKitProcessKind { web, network };

// A WebKit process of this process as the process table lists it.
struct WebKitListedProcess {
  WebKitProcess process;
  WebKitProcessKind kind = WebKitProcessKind::web;
  // The key the process gives of itself (WebKitProcessKey).
  WebKitProcessKey key;
};

// The WebKit processes of this process as Linux lists them under /proc: found by their keys,
// measured and ended. Reads small files only and touches no WebKit object, so any thread may
// use it; the memory watcher calls it from its worker.
class WebKitProcessTable {
 public:
  // The web processes (named "WebKitWebProcess") and network processes ("WebKitNetworkProcess")
  // that descend from this process: WebKit starts each web process inside one or two sandbox
  // processes of its own.
  static std::vector<WebKitListedProcess> list();

  // True while `process` runs as a WebKit process that descends from this process: neither
  // ended, nor left as a zombie, nor its ID taken by another process since.
  static bool matches(const WebKitProcess& process);

  // The memory `process` holds of its own: its resident anonymous memory and what of it is
  // swapped out, in bytes. File-backed pages (the libraries every web process shares) are left
  // out, so that the sum over several processes counts what they cost. None when it cannot be
  // read or `process` no longer runs.
  static std::optional<std::uint64_t> ownMemoryBytes(const WebKitProcess& process);

  // Ends `process` at once (SIGKILL) when it still runs as a WebKit process of this process;
  // true when the signal was sent. The process is held by a process file descriptor before it
  // is checked, and signalled through it, so that a process that takes over its ID between the
  // check and the signal is never hit. Where the system refuses process file descriptors (a
  // kernel older than 5.3, or a seccomp profile that leaves the call out), the signal goes by
  // ID right after the checks instead, and the refusal is logged once.
  static bool end(const WebKitProcess& process);

  // How `end` opens a process file descriptor: returns it, or -1 with errno set. Tests give one
  // that fails as a system that refuses the call does; none restores pidfd_open(2). The refusal
  // of each opener is logged once.
  using ProcessOpener = int (*)(pid_t pid);
  static void setProcessOpener(ProcessOpener opener);

  // `pid` as a running process; none when it is not running.
  static std::optional<WebKitProcess> processOf(pid_t pid);
  // The key of `pid` as the process itself would give it; none when `pid` is not running.
  static std::optional<WebKitProcessKey> keyOf(pid_t pid);
};

}  // namespace kvn
