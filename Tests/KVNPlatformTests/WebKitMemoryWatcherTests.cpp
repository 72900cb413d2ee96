// How the memory watcher finds, measures and ends WebKit processes, run against children of this
// test program that carry the names of WebKit's processes.

#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "KVNPlatform/WebKit/WebKitMemoryBudget.hpp"
#include "KVNPlatform/WebKit/WebKitMemoryWatcher.hpp"
#include "KVNPlatform/WebKit/WebKitProcessTable.hpp"
#include "Support/ChildEnd.hpp"
#include "Support/LogRecorder.hpp"
#include "Support/MainLoop.hpp"

namespace kvn {
namespace {

// A child process named as a WebKit process (`name`), holding `megabytes` of memory of its own
// until it is ended; killed and reaped at the end at the latest.
class NamedChild {
 public:
  explicit NamedChild(const char* name, std::size_t megabytes = 0) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // Only calls that are safe after fork in a program with threads.
      close(ready[0]);
      prctl(PR_SET_NAME, name);
      if (megabytes > 0) {
        const std::size_t size = megabytes << 20;
        void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory != MAP_FAILED) memset(memory, 1, size);
      }
      const char byte = 1;
      if (write(ready[1], &byte, 1) != 1) _exit(1);
      for (;;) pause();
    }
    close(ready[1]);
    char byte = 0;
    if (pid_ < 0 || read(ready[0], &byte, 1) != 1) pid_ = -1;
    close(ready[0]);
  }
  ~NamedChild() {
    if (pid_ <= 0 || reaped_) return;
    kill(pid_, SIGKILL);
    test::reapChild(pid_, "the test's own SIGKILL at its end");
  }
  NamedChild(const NamedChild&) = delete;
  NamedChild& operator=(const NamedChild&) = delete;

  pid_t pid() const { return pid_; }
  WebKitProcess process() const { return WebKitProcessTable::processOf(pid_).value_or(WebKitProcess{}); }
  WebKitProcessKey key() const { return WebKitProcessTable::keyOf(pid_).value_or(WebKitProcessKey{}); }

  // True while the child has not ended; once it has, it is reaped.
  bool running() {
    if (reaped_) return false;
    reaped_ = waitpid(pid_, &status_, WNOHANG) == pid_;
    return !reaped_;
  }
  // Waits for the child's end, which `step` was to bring; whether a SIGKILL ended it.
  bool killed(std::string_view step) {
    if (!reaped_) {
      const auto status = test::reapChild(pid_, step);
      reaped_ = status.has_value();
      status_ = status.value_or(0);
    }
    return reaped_ && WIFSIGNALED(status_) && WTERMSIG(status_) == SIGKILL;
  }
  void end() {
    kill(pid_, SIGKILL);
    EXPECT_TRUE(killed("the test's own SIGKILL"));
  }

 private:
  pid_t pid_ = -1;
  int status_ = 0;
  bool reaped_ = false;
};

constexpr const char* webProcessName = "WebKitWebProcess";
constexpr const char* networkProcessName = "WebKitNetworkProcess";

// A watched view that records what the watcher asked of it.
struct RecordingView : WebKitMemoryWatcher::View {
  int memoryEnds = 0;
  int networkEnds = 0;
  std::optional<WebKitProcessTermination> networkEnd;
  void endForMemory() override { ++memoryEnds; }
  void networkProcessEnded(WebKitProcessTermination reason) override {
    ++networkEnds;
    networkEnd = reason;
  }
};

// A view in the shared watcher for as long as it lives.
class Watched {
 public:
  explicit Watched(std::optional<WebKitMemoryLimit> limit = std::nullopt)
      : budget_(limit), id_(WebKitMemoryWatcher::shared().join(view_, budget_)) {}
  ~Watched() { close(); }
  Watched(const Watched&) = delete;
  Watched& operator=(const Watched&) = delete;

  void report(const WebKitProcessKey& key) {
    WebKitMemoryWatcher::shared().reported(id_, key);
    WebKitMemoryWatcher::shared().waitForTurn();
  }
  std::vector<WebKitProcess> processes() { return WebKitMemoryWatcher::shared().processesOf(id_); }
  bool takeUnreportedMemoryEnd() { return WebKitMemoryWatcher::shared().takeUnreportedMemoryEnd(id_); }
  // As a view that starts loading a page; returns once a turn has taken its network process.
  void startLoading() {
    WebKitMemoryWatcher::shared().startedLoading(id_);
    WebKitMemoryWatcher::shared().waitForTurn();
  }
  // As a view that closes: its processes are ended, then it leaves.
  void close() {
    if (closed_) return;
    closed_ = true;
    WebKitMemoryWatcher::shared().endProcessesOf(id_);
    WebKitMemoryWatcher::shared().waitForTurn();
    WebKitMemoryWatcher::shared().leave(id_);
  }
  RecordingView& view() { return view_; }

 private:
  RecordingView view_;
  WebKitMemoryBudget budget_;
  std::uint64_t id_;
  bool closed_ = false;
};

TEST(WebKitProcessTable, ListsMeasuresAndEndsAChildNamedAsAWebProcessByItsStartTimeOnly) {
  NamedChild child(webProcessName, 16);
  ASSERT_GT(child.pid(), 0);
  const auto listed = WebKitProcessTable::list();
  const auto found = std::ranges::find(listed, child.pid(), [](const WebKitListedProcess& entry) {
    return entry.process.pid;
  });
  ASSERT_NE(found, listed.end());
  EXPECT_EQ(found->kind, WebKitProcessKind::web);
  EXPECT_EQ(found->key, child.key());
  EXPECT_EQ(found->process, child.process());
  EXPECT_GE(WebKitProcessTable::ownMemoryBytes(found->process).value_or(0), 16u << 20);

  // The same ID with another start time is another process: neither measured nor ended.
  WebKitProcess other = found->process;
  ++other.startTime;
  EXPECT_FALSE(WebKitProcessTable::matches(other));
  EXPECT_EQ(WebKitProcessTable::ownMemoryBytes(other), std::nullopt);
  EXPECT_FALSE(WebKitProcessTable::end(other));
  EXPECT_TRUE(child.running());

  EXPECT_TRUE(WebKitProcessTable::end(found->process));
  EXPECT_TRUE(child.killed("WebKitProcessTable::end"));
  EXPECT_FALSE(WebKitProcessTable::matches(found->process));
  EXPECT_FALSE(WebKitProcessTable::end(found->process));
}

TEST(WebKitProcessTable, ListsTheNetworkProcessButNoOtherChildAndNeverThisProcess) {
  NamedChild network(networkProcessName);
  NamedChild other("SomeHelper");
  const auto listed = WebKitProcessTable::list();
  auto kindOf = [&](pid_t pid) -> std::optional<WebKitProcessKind> {
    const auto found = std::ranges::find(listed, pid, [](const auto& entry) { return entry.process.pid; });
    if (found == listed.end()) return std::nullopt;
    return found->kind;
  };
  EXPECT_EQ(kindOf(network.pid()), WebKitProcessKind::network);
  EXPECT_EQ(kindOf(other.pid()), std::nullopt);
  EXPECT_EQ(kindOf(getpid()), std::nullopt);
  // Neither this process nor a child of another name is ended as a WebKit process.
  EXPECT_FALSE(WebKitProcessTable::end(WebKitProcessTable::processOf(getpid()).value()));
  EXPECT_FALSE(WebKitProcessTable::end(other.process()));
  EXPECT_TRUE(other.running());
}

TEST(WebKitProcessTable, WhereTheSystemRefusesProcessDescriptorsItEndsByIDAfterTheChecksAndSaysSoOnce) {
  struct Case {
    const char* name;
    WebKitProcessTable::ProcessOpener opener;
  };
  const Case cases[] = {
      {"a kernel without the call", +[](pid_t) { errno = ENOSYS; return -1; }},
      {"a seccomp profile that leaves the call out", +[](pid_t) { errno = EPERM; return -1; }},
  };
  const auto refusals = [](const test::LogRecorder& log) {
    return std::ranges::count_if(log.lines(), [](const std::string& line) {
      return line.find("refuses process file descriptors") != std::string::npos;
    });
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const test::LogRecorder log;
    struct Opener {
      explicit Opener(WebKitProcessTable::ProcessOpener opener) {
        WebKitProcessTable::setProcessOpener(opener);
      }
      ~Opener() { WebKitProcessTable::setProcessOpener(nullptr); }
    } opener(c.opener);
    NamedChild ended(webProcessName);
    NamedChild reported(webProcessName);
    NamedChild other("SomeHelper");
    ASSERT_GT(reported.pid(), 0);

    // The checks still hold: another process with the ID, or one of another name, is left.
    WebKitProcess moved = ended.process();
    ++moved.startTime;
    EXPECT_FALSE(WebKitProcessTable::end(moved));
    EXPECT_FALSE(WebKitProcessTable::end(other.process()));
    EXPECT_TRUE(ended.running());
    EXPECT_TRUE(other.running());

    EXPECT_TRUE(WebKitProcessTable::end(ended.process()));
    EXPECT_TRUE(ended.killed("WebKitProcessTable::end without process descriptors"));
    // A closing view ends the process that reported itself to it the same way.
    Watched view;
    view.report(reported.key());
    view.close();
    EXPECT_TRUE(reported.killed("the close of a view without process descriptors"));
    EXPECT_EQ(refusals(log), 1);
  }
}

TEST(WebKitMemoryWatcher, AClosingViewEndsTheProcessOfItsOwnKeyOnly) {
  NamedChild child(webProcessName);
  ASSERT_GT(child.pid(), 0);
  {
    // A key that names no process of ours leaves the child alone.
    Watched view;
    WebKitProcessKey wrong = child.key();
    wrong.pid += 1'000'000;
    view.report(wrong);
    EXPECT_TRUE(view.processes().empty());
    view.close();
    EXPECT_TRUE(child.running());
  }
  Watched view;
  view.report(child.key());
  EXPECT_EQ(view.processes(), std::vector<WebKitProcess>{child.process()});
  view.close();
  EXPECT_TRUE(child.killed("the close of the view that reported it"));
}

TEST(WebKitMemoryWatcher, AnEndedProcessIsForgottenSoThatAnotherViewsProcessWithItsKeyOutlivesTheFirstView) {
  // Linux hands a process's key out again once it has ended; here the listing does so at once.
  std::mutex mutex;
  std::vector<WebKitListedProcess> listed;
  WebKitMemoryWatcher::shared().setListing([&] {
    const std::scoped_lock lock(mutex);
    return listed;
  });
  auto list = [&](const NamedChild* child) {
    const std::scoped_lock lock(mutex);
    listed.clear();
    if (child) listed.push_back({.process = child->process(), .kind = WebKitProcessKind::web, .key = {7, 2}});
  };
  const WebKitProcessKey key{7, 2};

  Watched first;
  Watched second;
  {
    NamedChild ended(webProcessName);
    list(&ended);
    first.report(key);
    EXPECT_EQ(first.processes(), std::vector<WebKitProcess>{ended.process()});
    ended.end();
    list(nullptr);
    WebKitMemoryWatcher::shared().waitForTurn();
    EXPECT_TRUE(first.processes().empty());
  }
  NamedChild later(webProcessName);
  list(&later);
  second.report(key);
  EXPECT_EQ(second.processes(), std::vector<WebKitProcess>{later.process()});
  first.close();
  EXPECT_TRUE(later.running());
  second.close();
  EXPECT_TRUE(later.killed("the close of the second view"));
  WebKitMemoryWatcher::shared().setListing(nullptr);
}

TEST(WebKitMemoryWatcher, ProcessesThatTogetherPassTheApplicationsLimitLoseTheLargest) {
  struct Case {
    const char* name;
    const char* largest;
    // The watched view is told that the network process was ended.
    int networkEnds;
  };
  const Case cases[] = {
      {"the network process, which every view is told of", networkProcessName, 1},
      {"a web process that no view reported", webProcessName, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NamedChild small(webProcessName, 8);
    NamedChild large(c.largest, 64);
    // A budget without a limit: only the application's counts.
    Watched view;
    view.startLoading();
    WebKitMemoryWatcher::shared().setApplicationLimit(48u << 20);
    EXPECT_TRUE(large.killed("the application's memory limit"));
    WebKitMemoryWatcher::shared().setApplicationLimit(std::nullopt);
    EXPECT_TRUE(small.running());
    EXPECT_TRUE(test::waitUntil([&] { return view.view().networkEnds == c.networkEnds; }));
    test::drainMainContext();
    EXPECT_EQ(view.view().networkEnds, c.networkEnds);
    if (c.networkEnds > 0) {
      EXPECT_EQ(view.view().networkEnd,
                WebKitProcessTermination::networkProcessExceededMemoryLimit);
    }
    EXPECT_EQ(view.view().memoryEnds, 0);
  }
}

TEST(WebKitMemoryWatcher, ANetworkProcessThatAnotherEndsIsToldToTheViewsThatLoaded) {
  NamedChild network(networkProcessName);
  Watched first;
  Watched second;
  Watched idle;
  first.startLoading();
  second.startLoading();
  // As WebKit ends it past its own limit, or as it crashes.
  network.end();
  EXPECT_TRUE(test::waitUntil(
      [&] { return first.view().networkEnds > 0 && second.view().networkEnds > 0; }));
  test::drainMainContext();
  for (Watched* watched : {&first, &second}) {
    EXPECT_EQ(watched->view().networkEnds, 1);
    EXPECT_EQ(watched->view().networkEnd, WebKitProcessTermination::networkProcessEnded);
  }
  // A view that never loaded lost nothing.
  EXPECT_EQ(idle.view().networkEnds, 0);
}

TEST(WebKitMemoryWatcher, AViewIsToldOnlyOfTheNetworkProcessesThatWereNewestWhileItLoaded) {
  std::mutex mutex;
  std::vector<WebKitListedProcess> listed;
  WebKitMemoryWatcher::shared().setListing([&] {
    const std::scoped_lock lock(mutex);
    return listed;
  });
  auto list = [&](const std::vector<WebKitProcess>& networks) {
    const std::scoped_lock lock(mutex);
    listed.clear();
    for (const WebKitProcess& process : networks) {
      listed.push_back({.process = process, .kind = WebKitProcessKind::network});
    }
  };
  // Above the largest process ID Linux hands out: nothing is measured or ended.
  const WebKitProcess older{.pid = (1 << 22) + 1, .startTime = 100};
  const WebKitProcess newer{.pid = (1 << 22) + 2, .startTime = 200};
  {
    list({older});
    Watched early;
    early.startLoading();
    // A newer network process runs beside the older one, as when WebKit has let the older go
    // with the views it served and started the newer for a view that loads now.
    list({older, newer});
    Watched late;
    late.startLoading();
    list({newer});
    EXPECT_TRUE(test::waitUntil([&] { return early.view().networkEnds == 1; }));
    WebKitMemoryWatcher::shared().waitForTurn();
    test::drainMainContext();
    EXPECT_EQ(early.view().networkEnds, 1);
    EXPECT_EQ(late.view().networkEnds, 0);
    list({});
    EXPECT_TRUE(test::waitUntil(
        [&] { return early.view().networkEnds == 2 && late.view().networkEnds == 1; }));
  }
  WebKitMemoryWatcher::shared().setListing(nullptr);
}

TEST(WebKitMemoryWatcher, ANetworkProcessWhoseEndDoesNotTakeIsNamedOnceNotEveryTurn) {
  // This program, listed as the network process, measures as one; it is no WebKit process of
  // its own, so no end of it takes.
  const WebKitProcess self = WebKitProcessTable::processOf(getpid()).value();
  WebKitMemoryWatcher::shared().setListing([self] {
    return std::vector<WebKitListedProcess>{{.process = self, .kind = WebKitProcessKind::network}};
  });
  test::LogRecorder log;
  {
    Watched view;
    WebKitMemoryWatcher::shared().setApplicationLimit(1u << 20);
    // At least six turns past the limit.
    for (int turns = 0; turns < 3; ++turns) WebKitMemoryWatcher::shared().waitForTurn();
    WebKitMemoryWatcher::shared().setApplicationLimit(std::nullopt);
    test::drainMainContext();
    EXPECT_EQ(view.view().networkEnds, 0);
  }
  // Changed only once the view has left: the watcher would take this program for ended.
  WebKitMemoryWatcher::shared().setListing(nullptr);
  const auto lines = log.lines();
  EXPECT_EQ(std::ranges::count_if(lines,
                                  [](const std::string& line) {
                                    return line.find("Network process") != std::string::npos &&
                                           line.find("ending it") != std::string::npos;
                                  }),
            1);
}

TEST(WebKitMemoryWatcher, AViewWithoutReportsIsToldOnceThatItsPageMayHaveBeenEndedForMemory) {
  // WebKit takes the end of a web process that the watcher ended by itself for a crash; only a
  // view that could have shown it, watched before the end and with no report, may take it for
  // the memory limit's.
  NamedChild small(webProcessName, 8);
  NamedChild large(webProcessName, 64);
  Watched unreported;
  Watched reporting;
  reporting.report(small.key());
  WebKitMemoryWatcher::shared().setApplicationLimit(48u << 20);
  EXPECT_TRUE(large.killed("the application's memory limit"));
  WebKitMemoryWatcher::shared().setApplicationLimit(std::nullopt);
  // The turn that ended it has finished.
  WebKitMemoryWatcher::shared().waitForTurn();
  Watched later;
  struct Case {
    const char* name;
    Watched& view;
    bool expected;
  };
  const Case cases[] = {
      {"a view that no process reported itself to", unreported, true},
      {"the same view once told", unreported, false},
      {"a view that shows the process that reported itself", reporting, false},
      {"a view watched only after the end", later, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.view.takeUnreportedMemoryEnd(), c.expected) << c.name;
  }
  EXPECT_TRUE(small.running());
}

TEST(WebKitMemoryWatcher, AWindowPastItsBudgetHasTheViewThatShowsItsLargestProcessEndIt) {
  NamedChild small(webProcessName, 8);
  NamedChild large(webProcessName, 64);
  const WebKitMemoryLimit limit{.megabytes = 48};
  Watched showingSmall(limit);
  Watched showingLarge(limit);
  // Each view shows one of the window's processes; only the one that shows the largest is asked.
  showingSmall.report(small.key());
  showingLarge.report(large.key());
  EXPECT_TRUE(test::waitUntil([&] { return showingLarge.view().memoryEnds > 0; }));
  EXPECT_EQ(showingSmall.view().memoryEnds, 0);
  // This view ends nothing itself: the watcher ends the process after its grace.
  EXPECT_TRUE(large.killed("the window's memory budget"));
  EXPECT_TRUE(small.running());
}

}  // namespace
}  // namespace kvn
