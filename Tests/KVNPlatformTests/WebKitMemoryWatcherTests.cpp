// How the memory watcher finds, measures and ends WebKit processes, run against children of this
// test program that carry the names of WebKit's processes.

#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "KVNPlatform/WebKit/WebKitMemoryBudget.hpp"
#include "KVNPlatform/WebKit/WebKitMemoryWatcher.hpp"
#include "KVNPlatform/WebKit/WebKitProcessTable.hpp"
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
    waitpid(pid_, nullptr, 0);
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
  // Waits for the child's end; whether a SIGKILL ended it.
  bool killed() {
    if (!reaped_) reaped_ = waitpid(pid_, &status_, 0) == pid_;
    return reaped_ && WIFSIGNALED(status_) && WTERMSIG(status_) == SIGKILL;
  }
  void end() {
    kill(pid_, SIGKILL);
    EXPECT_TRUE(killed());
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
  void endForMemory() override { ++memoryEnds; }
  void networkProcessEnded() override { ++networkEnds; }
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
  EXPECT_TRUE(child.killed());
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
  EXPECT_TRUE(child.killed());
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
  EXPECT_TRUE(later.killed());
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
    WebKitMemoryWatcher::shared().setApplicationLimit(48u << 20);
    EXPECT_TRUE(large.killed());
    WebKitMemoryWatcher::shared().setApplicationLimit(std::nullopt);
    EXPECT_TRUE(small.running());
    EXPECT_TRUE(test::waitUntil([&] { return view.view().networkEnds == c.networkEnds; }));
    test::drainMainContext();
    EXPECT_EQ(view.view().networkEnds, c.networkEnds);
    EXPECT_EQ(view.view().memoryEnds, 0);
  }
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
  EXPECT_TRUE(large.killed());
  EXPECT_TRUE(small.running());
}

}  // namespace
}  // namespace kvn
