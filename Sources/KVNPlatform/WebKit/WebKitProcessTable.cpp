#include "KVNPlatform/WebKit/WebKitProcessTable.hpp"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "KVNPlatform/Base/Logger.hpp"

namespace kvn {

namespace {

namespace fs = std::filesystem;

// What Linux keeps of WebKit's process names (15 characters).
constexpr std::string_view webProcessName = "WebKitWebProces";
constexpr std::string_view networkProcessName = "WebKitNetworkPr";

// How many generations below this process a WebKit process may be: the web processes run
// inside one or two sandbox processes.
constexpr int descentGenerations = 8;

fs::path procPath(pid_t pid) { return fs::path("/proc") / std::to_string(pid); }

std::optional<std::uint64_t> namespaceOf(pid_t pid) {
  std::error_code error;
  const fs::path link = fs::read_symlink(procPath(pid) / "ns" / "pid", error);
  if (error) return std::nullopt;
  return WebKitProcessKey::namespaceOfLink(link.native());
}

// The fields of /proc/<pid>/stat that matter here.
struct ProcessStat {
  std::string name;
  char state = '?';
  pid_t parent = 0;
  std::uint64_t startTime = 0;
};

// The next space-separated number of `rest`, which it then starts after; none when there is
// none.
template <typename Number>
std::optional<Number> nextField(std::string_view& rest) {
  const auto start = rest.find_first_not_of(' ');
  if (start == std::string_view::npos) return std::nullopt;
  rest.remove_prefix(start);
  Number value{};
  const auto result = std::from_chars(rest.data(), rest.data() + rest.size(), value);
  if (result.ec != std::errc()) return std::nullopt;
  rest.remove_prefix(static_cast<std::size_t>(result.ptr - rest.data()));
  return value;
}

std::optional<ProcessStat> statOf(pid_t pid) {
  std::ifstream file(procPath(pid) / "stat");
  std::string line;
  if (!file || !std::getline(file, line)) return std::nullopt;
  // The name is in parentheses and may hold spaces and parentheses itself.
  const auto open = line.find('(');
  const auto close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open ||
      close + 4 >= line.size()) {
    return std::nullopt;
  }
  ProcessStat stat{.name = line.substr(open + 1, close - open - 1), .state = line[close + 2]};
  // Field 4 (the parent) follows the state; field 22 (the start time) 17 fields later.
  std::string_view rest = std::string_view(line).substr(close + 3);
  const auto parent = nextField<pid_t>(rest);
  if (!parent) return std::nullopt;
  stat.parent = *parent;
  for (int field = 5; field < 22; ++field) {
    if (!nextField<std::int64_t>(rest)) return std::nullopt;
  }
  const auto startTime = nextField<std::uint64_t>(rest);
  if (!startTime) return std::nullopt;
  stat.startTime = *startTime;
  return stat;
}

bool isRunning(const ProcessStat& stat) { return stat.state != 'Z' && stat.state != 'X'; }

std::optional<WebKitProcessKind> kindOf(const ProcessStat& stat) {
  if (!isRunning(stat)) return std::nullopt;
  if (stat.name == webProcessName) return WebKitProcessKind::web;
  if (stat.name == networkProcessName) return WebKitProcessKind::network;
  return std::nullopt;
}

// The keyed process ID inside the process's innermost namespace, from "NSpid:" of its status.
std::optional<std::int64_t> innermostPid(pid_t pid) {
  std::ifstream file(procPath(pid) / "status");
  std::string line;
  while (file && std::getline(file, line)) {
    if (!line.starts_with("NSpid:")) continue;
    const auto last = line.find_last_of(" \t");
    std::int64_t value = 0;
    const char* begin = line.data() + last + 1;
    const auto result = std::from_chars(begin, line.data() + line.size(), value);
    if (last == std::string::npos || result.ec != std::errc()) return std::nullopt;
    return value;
  }
  return std::nullopt;
}

// True when `pid` descends from this process, looking at most a few generations up.
bool descendsFromUs(pid_t pid) {
  const pid_t self = getpid();
  for (int generation = 0; generation < descentGenerations && pid > 1; ++generation) {
    const auto stat = statOf(pid);
    if (!stat) return false;
    if (stat->parent == self) return true;
    pid = stat->parent;
  }
  return false;
}

// The children of `pid` as its threads list them; none when the kernel keeps no such lists.
std::optional<std::vector<pid_t>> childrenOf(pid_t pid) {
  std::error_code error;
  std::vector<pid_t> children;
  bool listed = false;
  for (fs::directory_iterator it(procPath(pid) / "task", error), end; !error && it != end;
       it.increment(error)) {
    std::ifstream file(it->path() / "children");
    if (!file) continue;
    listed = true;
    pid_t child = 0;
    while (file >> child) children.push_back(child);
  }
  if (!listed) return std::nullopt;
  return children;
}

// The processes below this process, a few generations deep: from the children lists of its
// threads, or, on a kernel without them, from every process's parent.
std::vector<pid_t> descendants() {
  std::vector<pid_t> found;
  if (const auto children = childrenOf(getpid())) {
    std::vector<pid_t> generation = *children;
    for (int depth = 0; depth < descentGenerations && !generation.empty(); ++depth) {
      std::vector<pid_t> next;
      for (const pid_t pid : generation) {
        found.push_back(pid);
        if (const auto below = childrenOf(pid)) next.insert(next.end(), below->begin(), below->end());
      }
      generation = std::move(next);
    }
    return found;
  }
  std::error_code error;
  for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().native();
    pid_t pid = 0;
    const auto result = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (result.ec != std::errc() || result.ptr != name.data() + name.size()) continue;
    if (descendsFromUs(pid)) found.push_back(pid);
  }
  return found;
}

int openProcess(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

std::atomic<WebKitProcessTable::ProcessOpener> processOpener{&openProcess};
std::atomic<bool> refusalLogged{false};

bool signalProcess(int processFd, int signal) {
  return syscall(SYS_pidfd_send_signal, processFd, signal, nullptr, 0) == 0;
}

// Ends `process` by its ID where the system refuses process file descriptors. The check comes
// right before the signal, which leaves the smallest window for another process to take the ID.
bool endByID(const WebKitProcess& process, int refusal) {
  if (!refusalLogged.exchange(true)) {
    Logger("web").error(fmt::format(
        "The system refuses process file descriptors ({}): WebKit processes are ended by their "
        "IDs instead",
        std::error_code(refusal, std::generic_category()).message()));
  }
  return process.pid > 0 && WebKitProcessTable::matches(process) && kill(process.pid, SIGKILL) == 0;
}

}  // namespace

std::optional<WebKitProcess> WebKitProcessTable::processOf(pid_t pid) {
  const auto stat = statOf(pid);
  if (!stat || !isRunning(*stat)) return std::nullopt;
  return WebKitProcess{.pid = pid, .startTime = stat->startTime};
}

std::optional<WebKitProcessKey> WebKitProcessTable::keyOf(pid_t pid) {
  const auto pidNamespace = namespaceOf(pid);
  const auto inner = innermostPid(pid);
  if (!pidNamespace || !inner) return std::nullopt;
  return WebKitProcessKey{.pidNamespace = *pidNamespace, .pid = *inner};
}

std::vector<WebKitListedProcess> WebKitProcessTable::list() {
  std::vector<WebKitListedProcess> found;
  for (const pid_t pid : descendants()) {
    const auto stat = statOf(pid);
    const auto kind = stat ? kindOf(*stat) : std::nullopt;
    if (!kind) continue;
    const auto key = keyOf(pid);
    // Read after the key: a process that took over the ID in between has another start time.
    const auto again = statOf(pid);
    if (!key || !again || again->startTime != stat->startTime) continue;
    found.push_back({.process = {.pid = pid, .startTime = stat->startTime},
                     .kind = *kind,
                     .key = *key});
  }
  return found;
}

bool WebKitProcessTable::matches(const WebKitProcess& process) {
  const auto stat = statOf(process.pid);
  return stat && stat->startTime == process.startTime && kindOf(*stat) &&
         descendsFromUs(process.pid);
}

std::optional<std::uint64_t> WebKitProcessTable::ownMemoryBytes(const WebKitProcess& process) {
  std::ifstream file(procPath(process.pid) / "status");
  std::string line;
  std::optional<std::uint64_t> anonymous;
  std::uint64_t swapped = 0;
  while (file && std::getline(file, line)) {
    const bool isAnonymous = line.starts_with("RssAnon:");
    const bool isSwap = line.starts_with("VmSwap:");
    if (!isAnonymous && !isSwap) continue;
    // "RssAnon:   123456 kB"
    const auto start = line.find_first_of("0123456789");
    std::uint64_t kilobytes = 0;
    if (start == std::string::npos) continue;
    const auto result = std::from_chars(line.data() + start, line.data() + line.size(), kilobytes);
    if (result.ec != std::errc()) continue;
    if (isAnonymous) anonymous = kilobytes * 1024;
    if (isSwap) swapped = kilobytes * 1024;
  }
  // Read after the figures: a process that took over the ID meanwhile has another start time.
  const auto stat = statOf(process.pid);
  if (!anonymous || !stat || stat->startTime != process.startTime) return std::nullopt;
  return *anonymous + swapped;
}

bool WebKitProcessTable::end(const WebKitProcess& process) {
  // Held first: whatever the ID names once the checks have passed, the descriptor still names
  // the process that had it when it was opened, and signals to an ended one fail.
  const int processFd = processOpener.load()(process.pid);
  if (processFd < 0) {
    // No such process is the only refusal that leaves nothing to end.
    const int refusal = errno;
    return refusal != ESRCH && endByID(process, refusal);
  }
  const bool ended = matches(process) && signalProcess(processFd, SIGKILL);
  close(processFd);
  return ended;
}

void WebKitProcessTable::setProcessOpener(ProcessOpener opener) {
  processOpener.store(opener ? opener : &openProcess);
  refusalLogged.store(false);
}

}  // namespace kvn
