#include "KVNPlatform/WebKit/WebKitMemoryWatcher.hpp"

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "KVNPlatform/Base/Logger.hpp"
#include "KVNPlatform/Tasks/Task.hpp"
#include "KVNPlatform/WebKit/WebKitLimitedWebContext.hpp"

namespace kvn {

namespace {

const Logger& webLog() {
  static const Logger logger("web");
  return logger;
}

// A view keeps this many processes at most: a page of another site gets a new process, and
// the old ones end with their pages.
constexpr std::size_t keptProcesses = 16;

bool contains(const std::vector<WebKitProcess>& processes, const WebKitProcess& process) {
  return std::ranges::find(processes, process) != processes.end();
}

}  // namespace

WebKitMemoryWatcher& WebKitMemoryWatcher::shared() {
  // Never destroyed: views may be watched until the very end of the process.
  static auto* watcher = new WebKitMemoryWatcher();
  return *watcher;
}

std::uint64_t WebKitMemoryWatcher::join(View& view, const WebKitMemoryBudget& budget) {
  const std::uint64_t id = ++lastId_;
  views_.emplace(id, &view);
  {
    const std::scoped_lock lock(mutex_);
    members_.emplace(id, Member{.budget = budget.id(), .limitBytes = budget.limitBytes()});
  }
  start();
  return id;
}

void WebKitMemoryWatcher::leave(std::uint64_t id) {
  views_.erase(id);
  {
    const std::scoped_lock lock(mutex_);
    members_.erase(id);
  }
  stopIfIdle();
}

void WebKitMemoryWatcher::reported(std::uint64_t id, const WebKitProcessKey& key) {
  {
    const std::scoped_lock lock(mutex_);
    const auto member = members_.find(id);
    if (member == members_.end()) return;
    member->second.reported.push_back(key);
    member->second.everReported = true;
  }
  wake_.notify_all();
}

void WebKitMemoryWatcher::startedLoading(std::uint64_t id) {
  const std::scoped_lock lock(mutex_);
  const auto member = members_.find(id);
  if (member != members_.end()) member->second.startedLoading = true;
}

void WebKitMemoryWatcher::loadedPage(std::uint64_t id) {
  const std::scoped_lock lock(mutex_);
  const auto member = members_.find(id);
  if (member != members_.end() && !member->second.everReported && !member->second.pageLoadedAt) {
    member->second.pageLoadedAt = std::chrono::steady_clock::now();
  }
}

bool WebKitMemoryWatcher::takeUnreportedMemoryEnd(std::uint64_t id) {
  const std::scoped_lock lock(mutex_);
  const auto member = members_.find(id);
  if (member == members_.end() || member->second.everReported) return false;
  const auto endedAt = std::exchange(member->second.unreportedMemoryEndAt, std::nullopt);
  return endedAt && std::chrono::steady_clock::now() - *endedAt <= unreportedEndWindow;
}

void WebKitMemoryWatcher::markUnreportedViews(std::chrono::steady_clock::time_point when) {
  const std::scoped_lock lock(mutex_);
  for (auto& [id, member] : members_) {
    if (!member.everReported) member.unreportedMemoryEndAt = when;
  }
}

void WebKitMemoryWatcher::endProcessesOf(std::uint64_t id) {
  {
    const std::scoped_lock lock(mutex_);
    const auto member = members_.find(id);
    if (member == members_.end()) return;
    closed_.push_back(member->second);
    member->second.reported.clear();
    member->second.processes.clear();
  }
  wake_.notify_all();
}

void WebKitMemoryWatcher::setApplicationLimit(std::optional<std::uint64_t> bytes) {
  const std::scoped_lock lock(mutex_);
  applicationLimitBytes_ = bytes;
}

std::vector<WebKitProcess> WebKitMemoryWatcher::processesOf(std::uint64_t id) {
  const std::scoped_lock lock(mutex_);
  const auto member = members_.find(id);
  if (member == members_.end()) return {};
  return member->second.processes;
}

void WebKitMemoryWatcher::waitForTurn() {
  std::unique_lock lock(mutex_);
  if (!worker_.joinable()) return;
  // A turn under way may have read its state before the call: two ends are waited for.
  const std::uint64_t until = turns_ + 2;
  wake_.notify_all();
  turned_.wait(lock, [&] { return turns_ >= until; });
}

void WebKitMemoryWatcher::setListing(Listing listing) {
  const std::scoped_lock lock(mutex_);
  listing_ = std::move(listing);
}

void WebKitMemoryWatcher::start() {
  if (worker_.joinable()) return;
  worker_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

void WebKitMemoryWatcher::stopIfIdle() {
  if (!views_.empty() || !worker_.joinable()) return;
  // The worker ends what it was asked to end before it returns.
  worker_.request_stop();
  wake_.notify_all();
  worker_.join();
}

void WebKitMemoryWatcher::run(std::stop_token stop) {
  while (true) {
    const bool stopping = stop.stop_requested();
    turn(!stopping);
    {
      const std::scoped_lock lock(mutex_);
      ++turns_;
    }
    turned_.notify_all();
    if (stopping) return;
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, stop, interval, [this] { return !closed_.empty() || !toEnd_.empty(); });
  }
}

void WebKitMemoryWatcher::turn(bool measuring) {
  // The keys reported so far are taken out before the processes are listed, so that each is
  // looked up in a list made after its process reported itself: one that is missing has ended.
  Listing listing;
  std::map<std::uint64_t, std::vector<WebKitProcessKey>> reported;
  std::vector<Member> closed;
  std::vector<WebKitProcess> toEnd;
  {
    const std::scoped_lock lock(mutex_);
    listing = listing_;
    for (auto& [id, member] : members_) reported[id] = std::exchange(member.reported, {});
    closed.swap(closed_);
    toEnd.swap(toEnd_);
  }
  const std::vector<WebKitListedProcess> listed = listing ? listing() : WebKitProcessTable::list();
  std::map<WebKitProcessKey, WebKitProcess> webProcesses;
  std::set<WebKitProcess> running;
  std::optional<WebKitProcess> newestNetwork;
  for (const WebKitListedProcess& entry : listed) {
    running.insert(entry.process);
    if (entry.kind == WebKitProcessKind::web) webProcesses.emplace(entry.key, entry.process);
    if (entry.kind == WebKitProcessKind::network &&
        (!newestNetwork || entry.process.startTime > newestNetwork->startTime)) {
      newestNetwork = entry.process;
    }
  }
  auto takeUp = [&](std::vector<WebKitProcess>& processes, const std::vector<WebKitProcessKey>& keys) {
    for (const WebKitProcessKey& key : keys) {
      const auto found = webProcesses.find(key);
      if (found == webProcesses.end()) continue;
      std::erase(processes, found->second);
      processes.push_back(found->second);
    }
    // An ended process is forgotten at once: its key may name another process later.
    std::erase_if(processes, [&](const WebKitProcess& process) { return !running.contains(process); });
    if (processes.size() > keptProcesses) {
      processes.erase(processes.begin(), processes.end() - static_cast<long>(keptProcesses));
    }
  };

  std::map<std::uint64_t, Member> members;
  // The network processes that ended, with the views they loaded for.
  std::map<WebKitProcess, std::vector<std::uint64_t>> endedNetwork;
  {
    const std::scoped_lock lock(mutex_);
    for (auto& [id, member] : members_) {
      const auto keys = reported.find(id);
      takeUp(member.processes, keys == reported.end() ? std::vector<WebKitProcessKey>{} : keys->second);
      for (auto network = member.networkProcesses.begin();
           network != member.networkProcesses.end();) {
        if (running.contains(*network)) {
          ++network;
          continue;
        }
        endedNetwork[*network].push_back(id);
        network = member.networkProcesses.erase(network);
      }
      if (member.startedLoading && newestNetwork) member.networkProcesses.insert(*newestNetwork);
    }
    // A closed view's processes end, except those that another view shows pages in now.
    for (Member& member : closed) {
      takeUp(member.processes, member.reported);
      for (const WebKitProcess& process : member.processes) {
        const bool shared = std::ranges::any_of(members_, [&](const auto& entry) {
          return contains(entry.second.processes, process);
        });
        if (!shared && !contains(toEnd, process)) toEnd.push_back(process);
      }
    }
    members = members_;
  }
  for (const WebKitProcess& process : toEnd) WebKitProcessTable::end(process);
  if (measuring) noticeEndedNetworkProcesses(endedNetwork);
  std::erase_if(handedOver_, [&](const auto& entry) { return !running.contains(entry.first); });
  if (!measuring) return;
  logMissingReporter(members);
  measure(listed, members);
}

void WebKitMemoryWatcher::measure(const std::vector<WebKitListedProcess>& listed,
                                  const std::map<std::uint64_t, Member>& members) {
  std::map<WebKitProcess, std::uint64_t> bytes;
  for (const WebKitListedProcess& entry : listed) {
    if (const auto measured = WebKitProcessTable::ownMemoryBytes(entry.process)) {
      bytes.emplace(entry.process, *measured);
    }
  }
  auto listedEntry = [&](const WebKitProcess& process) -> const WebKitListedProcess* {
    const auto found = std::ranges::find(listed, process, &WebKitListedProcess::process);
    return found == listed.end() ? nullptr : &*found;
  };
  // The largest of `processes` when together they hold more than `limit`.
  auto overLimit = [&](const std::set<WebKitProcess>& processes,
                       std::uint64_t limit) -> std::optional<std::pair<WebKitProcess, std::uint64_t>> {
    std::uint64_t total = 0;
    std::optional<std::pair<WebKitProcess, std::uint64_t>> largest;
    for (const WebKitProcess& process : processes) {
      const auto measured = bytes.find(process);
      if (measured == bytes.end()) continue;
      total += measured->second;
      if (!largest || measured->second > largest->second) largest = *measured;
    }
    if (total <= limit) return std::nullopt;
    return largest;
  };

  // Each window's budget; a process that two views of a budget share counts once.
  std::map<std::uint64_t, std::pair<std::uint64_t, std::set<WebKitProcess>>> budgets;
  for (const auto& [id, member] : members) {
    if (!member.limitBytes) continue;
    auto& budget = budgets[member.budget];
    budget.first = *member.limitBytes;
    budget.second.insert(member.processes.begin(), member.processes.end());
  }
  for (const auto& [id, budget] : budgets) {
    const auto victim = overLimit(budget.second, budget.first);
    const WebKitListedProcess* entry = victim ? listedEntry(victim->first) : nullptr;
    if (!entry) continue;
    endForMemory(*entry, members,
                 fmt::format("Web process {} holds {} MiB of its window's {} MiB with the others",
                             victim->first.pid, victim->second >> 20, budget.first >> 20));
  }

  std::optional<std::uint64_t> applicationLimit;
  {
    const std::scoped_lock lock(mutex_);
    applicationLimit = applicationLimitBytes_;
  }
  if (!applicationLimit) return;
  std::set<WebKitProcess> all;
  for (const WebKitListedProcess& entry : listed) all.insert(entry.process);
  const auto victim = overLimit(all, *applicationLimit);
  const WebKitListedProcess* entry = victim ? listedEntry(victim->first) : nullptr;
  if (!entry) return;
  endForMemory(*entry, members,
               fmt::format("{} process {} holds {} MiB of the application's {} MiB with the others",
                           entry->kind == WebKitProcessKind::network ? "Network" : "Web",
                           victim->first.pid, victim->second >> 20, *applicationLimit >> 20));
}

void WebKitMemoryWatcher::endForMemory(const WebKitListedProcess& victim,
                                       const std::map<std::uint64_t, Member>& members,
                                       const std::string& why) {
  const WebKitProcess process = victim.process;
  const auto now = std::chrono::steady_clock::now();
  const auto handed = handedOver_.find(process);
  if (handed != handedOver_.end()) {
    // The main thread did not end it in time, or the worker's own end of a network process
    // did not take: it is ended here, and a view that shows it reports a crash rather than
    // nothing.
    if (now - handed->second >= mainThreadGrace) WebKitProcessTable::end(process);
    return;
  }
  webLog().notice(why + "; ending it");
  if (victim.kind == WebKitProcessKind::network) {
    // Kept as a web process handed to the main thread is, so that one whose end does not take
    // is named once and tried again after the grace, not every turn. The views learn of its
    // end once it is gone (noticeEndedNetworkProcesses).
    handedOver_.emplace(process, now);
    WebKitProcessTable::end(process);
    return;
  }
  std::vector<std::uint64_t> showing;
  for (const auto& [id, member] : members) {
    if (!member.processes.empty() && member.processes.back() == process) showing.push_back(id);
  }
  if (showing.empty()) {
    // No view shows a page in it now (one a view left for a page of another site, or one
    // that never reported itself): it is ended without WebKit.
    if (WebKitProcessTable::end(process)) markUnreportedViews(now);
    return;
  }
  handedOver_.emplace(process, now);
  postToMainContext([process, showing] { shared().overBudget(process, showing); });
}

void WebKitMemoryWatcher::noticeEndedNetworkProcesses(
    const std::map<WebKitProcess, std::vector<std::uint64_t>>& ended) {
  for (const auto& [process, ids] : ended) {
    // Ended by the worker for its memory, or by someone else: WebKit past its own limit or when
    // it stopped answering, a crash, another program. Either way the loads under way failed.
    const bool endedHere = handedOver_.contains(process);
    if (!endedHere) {
      webLog().error(fmt::format(
          "Network process {} ended without the application ending it; its views are told",
          process.pid));
    }
    const WebKitProcessTermination reason =
        endedHere ? WebKitProcessTermination::networkProcessExceededMemoryLimit
                  : WebKitProcessTermination::networkProcessEnded;
    postToMainContext([reason, ids] { shared().networkProcessEnded(reason, ids); });
  }
}

void WebKitMemoryWatcher::logMissingReporter(const std::map<std::uint64_t, Member>& members) {
  static bool logged = false;
  if (logged) return;
  const auto now = std::chrono::steady_clock::now();
  const bool missing = std::ranges::any_of(members, [&](const auto& entry) {
    const Member& member = entry.second;
    return !member.everReported && member.pageLoadedAt && now - *member.pageLoadedAt >= mainThreadGrace;
  });
  if (!missing) return;
  logged = true;
  webLog().error(fmt::format(
      "A view loaded a page but no web process reported itself to it: the web process extension "
      "was not loaded from {}. The memory of web pages is bounded by the application's limit only",
      WebKitLimitedWebContext::extensionsDirectory()));
}

void WebKitMemoryWatcher::overBudget(const WebKitProcess& process,
                                     const std::vector<std::uint64_t>& ids) {
  bool ended = false;
  for (const std::uint64_t id : ids) {
    // Looked up again: a view's owner may close another view while its process ends, and a
    // view may show a page in another process by now.
    const auto view = views_.find(id);
    if (view == views_.end()) continue;
    {
      const std::scoped_lock lock(mutex_);
      const auto member = members_.find(id);
      if (member == members_.end() || member->second.processes.empty() ||
          member->second.processes.back() != process) {
        continue;
      }
    }
    view->second->endForMemory();
    ended = true;
  }
  if (ended) return;
  // No view shows it any longer: ended without WebKit.
  {
    const std::scoped_lock lock(mutex_);
    toEnd_.push_back(process);
  }
  wake_.notify_all();
}

void WebKitMemoryWatcher::networkProcessEnded(WebKitProcessTermination reason,
                                              const std::vector<std::uint64_t>& ids) {
  for (const std::uint64_t id : ids) {
    // Looked up: a view may have left meanwhile, and telling one view may close another.
    const auto view = views_.find(id);
    if (view != views_.end()) view->second->networkProcessEnded(reason);
  }
}

}  // namespace kvn
