#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "KVNPlatform/WebKit/WebKitMemoryBudget.hpp"
#include "KVNPlatform/WebKit/WebKitProcessKey.hpp"
#include "KVNPlatform/WebKit/WebKitProcessTable.hpp"
#include "KVNPlatform/WebKit/WebKitProcessTermination.hpp"

namespace kvn {

// Watches the memory of the application's WebKit processes from outside them. WebKit checks a
// web process's memory on that process's own main loop, which a page that allocates in a loop
// that never yields never lets run; so a worker thread of this process measures the processes
// a few times a second instead (WebKitProcessTable) and ends one when a limit is passed:
//
// - Each window's views share a budget (WebKitMemoryBudget). The web processes the views of a
//   budget show, as each process reported itself to its view (WebKitProcessKey), count against
//   it; past its limit the largest is ended.
// - All WebKit processes of the application together, the network process that loads for every
//   view and the web processes that never reported themselves included, count against the
//   application's limit; past it the largest of them is ended. WebKit's own limit for the
//   network process lies well above the application's (WebKitLimitedWebContext), so the network
//   process is ended here.
// - A network process that ends, whoever ended it (the worker, WebKit past its own limit or
//   when it stops answering, a crash, another program), is told to every watched view it loaded
//   for: their loads under way failed. A view started loading takes the newest network process
//   as its own at each turn; an older one that still runs beside is on its way out with the
//   views it served, and its end concerns no view watched now.
//
// A web process that a view shows now is handed to the main thread, which ends it through
// WebKit and tells its view why (View::endForMemory); one that is still running a few seconds
// later, and one that no view shows, the worker ends itself.
//
// A view's report names the process by a key that Linux hands out again once the process has
// ended; the worker looks the key up once, names the process by its ID and start time from then
// on, and forgets it as soon as it has ended.
//
// One per process, made on first use and kept. The worker runs while some view is watched and
// never touches a WebKit object. Every member function is for the main thread.
class WebKitMemoryWatcher {
 public:
  // A watched view as the watcher needs it; called on the main thread.
  class View {
   public:
    virtual ~View() = default;
    // Ends the process the view shows now, for its memory.
    virtual void endForMemory() = 0;
    // A network process that loaded for the view ended, for `reason`
    // (networkProcessExceededMemoryLimit when the watcher ended it, networkProcessEnded
    // otherwise): the view's loads under way failed, the page it shows stays.
    virtual void networkProcessEnded(WebKitProcessTermination reason) = 0;
  };

  // How often the worker measures: often enough that a page that allocates gigabytes a second
  // is ended within about a second of passing its limit, rarely enough to cost nothing
  // (reading a few small files per WebKit process).
  static constexpr std::chrono::milliseconds interval{250};
  // How long the worker leaves a process it handed to the main thread before ending it itself.
  static constexpr std::chrono::seconds mainThreadGrace{2};
  // How long after the worker ended a web process that no view showed a crash of a view
  // without its reporter is taken for that end: WebKit tells the view on the main loop's next
  // turns, well within it, and a real crash in just that time is rare.
  static constexpr std::chrono::seconds unreportedEndWindow{10};

  static WebKitMemoryWatcher& shared();

  // Watches `view` in `budget` until `leave` with the returned id.
  std::uint64_t join(View& view, const WebKitMemoryBudget& budget);
  void leave(std::uint64_t id);
  // The view `id` has a page in the process that gave itself `key`.
  void reported(std::uint64_t id, const WebKitProcessKey& key);
  // The view `id` finished loading a page. A view that no process ever reported itself to then
  // runs without its reporter (a package without the web process extension): said once in the
  // log; its processes count against the application's limit only.
  void loadedPage(std::uint64_t id);
  // The view `id` started loading a page: from then on it is told when a network process that
  // loaded for it ends (View::networkProcessEnded).
  void startedLoading(std::uint64_t id);
  // True once when the view `id`, to which no web process ever reported itself, may have lost
  // its page to the worker: the worker ended a web process that no view showed for its memory
  // while the view was watched, within the last `unreportedEndWindow`. The worker cannot tell
  // which view showed that process, and WebKit tells its view of a crash.
  bool takeUnreportedMemoryEnd(std::uint64_t id);
  // Ends, on the worker's next turn, every process the view `id` has used that no other watched
  // view uses now.
  void endProcessesOf(std::uint64_t id);
  // The limit of all WebKit processes of the application together; none: no such limit.
  void setApplicationLimit(std::optional<std::uint64_t> bytes);

  // For tests. The processes the view `id` has used that still run, oldest first.
  std::vector<WebKitProcess> processesOf(std::uint64_t id);
  // Returns once the worker has finished a turn that began after the call; at once when no
  // view is watched.
  void waitForTurn();
  // How the worker lists the WebKit processes; none: WebKitProcessTable::list.
  using Listing = std::function<std::vector<WebKitListedProcess>()>;
  void setListing(Listing listing);

 private:
  // A watched view as the worker sees it.
  struct Member {
    std::uint64_t budget = 0;
    std::optional<std::uint64_t> limitBytes;
    // Keys reported and not yet looked up, oldest first.
    std::vector<WebKitProcessKey> reported;
    // The processes found for them that still run, oldest first; the view shows the last.
    std::vector<WebKitProcess> processes;
    bool everReported = false;
    std::optional<std::chrono::steady_clock::time_point> pageLoadedAt;
    // When the worker last ended a web process that no view showed while the view had no
    // report (takeUnreportedMemoryEnd).
    std::optional<std::chrono::steady_clock::time_point> unreportedMemoryEndAt;
    bool startedLoading = false;
    // The network processes that loaded for the view and still ran at the last turn.
    std::set<WebKitProcess> networkProcesses;
  };

  WebKitMemoryWatcher() = default;
  void start();
  void stopIfIdle();
  void run(std::stop_token stop);
  // Worker: looks up the reported keys, forgets the processes that ended, ends those of closed
  // views and, when `measuring`, measures.
  void turn(bool measuring);
  void measure(const std::vector<WebKitListedProcess>& listed,
               const std::map<std::uint64_t, Member>& members);
  // Worker: ends `victim` for its memory (`why`), through the main thread when a view shows it.
  void endForMemory(const WebKitListedProcess& victim,
                    const std::map<std::uint64_t, Member>& members, const std::string& why);
  void logMissingReporter(const std::map<std::uint64_t, Member>& members);
  // Worker: marks the views without a report, one of which may have shown the web process the
  // worker ended `when`.
  void markUnreportedViews(std::chrono::steady_clock::time_point when);
  // Worker: tells the views of each network process that `ended` names (with the ids of the
  // views it loaded for) that it ended, and why.
  void noticeEndedNetworkProcesses(
      const std::map<WebKitProcess, std::vector<std::uint64_t>>& ended);
  // Main thread: the worker asks the views `ids` to end `process`, which they show.
  void overBudget(const WebKitProcess& process, const std::vector<std::uint64_t>& ids);
  // Main thread: the network process that loaded for the views `ids` ended.
  void networkProcessEnded(WebKitProcessTermination reason, const std::vector<std::uint64_t>& ids);

  // Main thread only.
  std::map<std::uint64_t, View*> views_;
  std::uint64_t lastId_ = 0;
  std::jthread worker_;

  // Shared with the worker.
  std::mutex mutex_;
  std::condition_variable_any wake_;
  std::condition_variable_any turned_;
  std::map<std::uint64_t, Member> members_;
  // Members of views that closed, whose processes are to be ended.
  std::vector<Member> closed_;
  // Processes to end whoever shows them.
  std::vector<WebKitProcess> toEnd_;
  std::optional<std::uint64_t> applicationLimitBytes_;
  Listing listing_;
  std::uint64_t turns_ = 0;

  // Worker only.
  // The victims the worker began to end, when it began: a web process handed to the main
  // thread, a network process it signalled itself. Each is named once in the log.
  std::map<WebKitProcess, std::chrono::steady_clock::time_point> handedOver_;
};

}  // namespace kvn
