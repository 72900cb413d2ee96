#include "KVNPlatform/WebKit/WebKitProcessTable.hpp"

#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace kvn {

namespace {

namespace fs = std::filesystem;

// What Linux keeps of "WebKitWebProcess" as a process name (15 characters).
constexpr std::string_view webProcessName = "WebKitWebProces";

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
};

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
  const std::string_view rest = std::string_view(line).substr(close + 4);
  const auto result = std::from_chars(rest.data(), rest.data() + rest.size(), stat.parent);
  if (result.ec != std::errc()) return std::nullopt;
  return stat;
}

bool isRunning(const ProcessStat& stat) { return stat.state != 'Z' && stat.state != 'X'; }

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
  for (int generation = 0; generation < 8 && pid > 1; ++generation) {
    const auto stat = statOf(pid);
    if (!stat) return false;
    if (stat->parent == self) return true;
    pid = stat->parent;
  }
  return false;
}

}  // namespace

std::optional<WebKitProcessKey> WebKitProcessTable::keyOf(pid_t pid) {
  const auto pidNamespace = namespaceOf(pid);
  const auto inner = innermostPid(pid);
  if (!pidNamespace || !inner) return std::nullopt;
  return WebKitProcessKey{.pidNamespace = *pidNamespace, .pid = *inner};
}

std::map<WebKitProcessKey, pid_t> WebKitProcessTable::webProcesses() {
  std::map<WebKitProcessKey, pid_t> found;
  std::error_code error;
  for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().native();
    pid_t pid = 0;
    const auto result = std::from_chars(name.data(), name.data() + name.size(), pid);
    if (result.ec != std::errc() || result.ptr != name.data() + name.size()) continue;
    const auto stat = statOf(pid);
    if (!stat || stat->name != webProcessName || !isRunning(*stat) || !descendsFromUs(pid)) {
      continue;
    }
    if (const auto key = keyOf(pid)) found.emplace(*key, pid);
  }
  return found;
}

bool WebKitProcessTable::matches(pid_t pid, const WebKitProcessKey& key) {
  const auto stat = statOf(pid);
  if (!stat || stat->name != webProcessName || !isRunning(*stat)) return false;
  return keyOf(pid) == key;
}

std::optional<std::uint64_t> WebKitProcessTable::ownMemoryBytes(pid_t pid) {
  std::ifstream file(procPath(pid) / "status");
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
  if (!anonymous) return std::nullopt;
  return *anonymous + swapped;
}

void WebKitProcessTable::end(pid_t pid, const WebKitProcessKey& key) {
  if (matches(pid, key)) kill(pid, SIGKILL);
}

}  // namespace kvn
