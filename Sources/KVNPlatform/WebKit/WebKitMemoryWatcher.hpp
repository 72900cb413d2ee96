#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "KVNPlatform/WebKit/WebKitProcessKey.hpp"

namespace kvn {

class WebKitMemoryWatch;

// Watches the memory of the application's web processes from outside them. WebKit checks a web
// process's memory on that process's own main loop, which a page that allocates in a loop that
// never yields never lets run; so a worker thread of this process measures every watched web
// process a few times a second instead (WebKitProcessTable), adds up each budget's processes
// (WebKitMemoryBudget) and, when a budget is over its limit, hands its largest process to the
// main thread, which ends it through WebKit and marks its views (WebKitMemoryWatch) so that they
// report the end as the memory limit's. A process that is still running a few seconds later,
// and one that no view shows any longer, the worker ends itself.
//
// One per process, made on first use and kept. The worker runs while some view is watched and
// never touches a WebKit object. `join`, `leave`, `reported` and `end` are for the main thread.
class WebKitMemoryWatcher {
 public:
  // How often the worker measures: often enough that a page that allocates gigabytes a second
  // is ended within about a second of passing its limit, rarely enough to cost nothing
  // (reading a small file per web process).
  static constexpr std::chrono::milliseconds interval{250};
  // How long the worker leaves a process it handed to the main thread before ending it itself.
  static constexpr std::chrono::seconds mainThreadGrace{2};

  static WebKitMemoryWatcher& shared();

  void join(WebKitMemoryWatch& watch);
  void leave(WebKitMemoryWatch& watch);
  // The view of `watch` has a page in the process `key`.
  void reported(WebKitMemoryWatch& watch, const WebKitProcessKey& key);
  // Ends the processes `keys` on the worker's next turn, whichever view used them.
  void end(std::vector<WebKitProcessKey> keys);

  // The process ID of the running web process `key` as this process sees it; none when no such
  // process runs. Scans /proc on the calling thread: for tests.
  static std::optional<pid_t> processId(const WebKitProcessKey& key);

 private:
  struct Member {
    std::uint64_t budget = 0;
    std::optional<std::uint64_t> limitBytes;
    std::set<WebKitProcessKey> processes;
  };

  WebKitMemoryWatcher() = default;
  void start();
  void stopIfIdle();
  void run(std::stop_token stop);
  void measure();
  void endRequested(std::vector<WebKitProcessKey> keys);
  // Main thread: ends the process `key` for its memory.
  void overBudget(const WebKitProcessKey& key);

  // Main thread only.
  std::map<std::uint64_t, WebKitMemoryWatch*> watches_;
  std::uint64_t lastWatchId_ = 0;
  std::jthread worker_;

  // Shared with the worker.
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::map<std::uint64_t, Member> members_;
  std::vector<WebKitProcessKey> toEnd_;

  // Worker only.
  std::map<WebKitProcessKey, pid_t> pids_;
  std::map<WebKitProcessKey, std::chrono::steady_clock::time_point> handedOver_;
};

}  // namespace kvn
