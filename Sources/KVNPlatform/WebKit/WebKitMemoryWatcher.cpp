#include "KVNPlatform/WebKit/WebKitMemoryWatcher.hpp"

#include <algorithm>
#include <utility>

#include <webkit/webkit.h>

#include <fmt/format.h>

#include "KVNPlatform/Base/Logger.hpp"
#include "KVNPlatform/Tasks/Task.hpp"
#include "KVNPlatform/WebKit/WebKitMemoryWatch.hpp"
#include "KVNPlatform/WebKit/WebKitProcessTable.hpp"

namespace kvn {

namespace {

const Logger& webLog() {
  static const Logger logger("web");
  return logger;
}

}  // namespace

WebKitMemoryWatcher& WebKitMemoryWatcher::shared() {
  // Never destroyed: views may be watched until the very end of the process.
  static auto* watcher = new WebKitMemoryWatcher();
  return *watcher;
}

void WebKitMemoryWatcher::join(WebKitMemoryWatch& watch) {
  watch.id_ = ++lastWatchId_;
  watches_.emplace(watch.id_, &watch);
  {
    const std::scoped_lock lock(mutex_);
    members_.emplace(watch.id_, Member{.budget = watch.budget_->id(),
                                       .limitBytes = watch.budget_->limitBytes(),
                                       .processes = {}});
  }
  start();
}

void WebKitMemoryWatcher::leave(WebKitMemoryWatch& watch) {
  watches_.erase(watch.id_);
  {
    const std::scoped_lock lock(mutex_);
    members_.erase(watch.id_);
  }
  stopIfIdle();
}

void WebKitMemoryWatcher::reported(WebKitMemoryWatch& watch, const WebKitProcessKey& key) {
  {
    const std::scoped_lock lock(mutex_);
    const auto member = members_.find(watch.id_);
    if (member != members_.end()) member->second.processes.insert(key);
  }
  wake_.notify_all();
}

void WebKitMemoryWatcher::end(std::vector<WebKitProcessKey> keys) {
  if (keys.empty()) return;
  {
    const std::scoped_lock lock(mutex_);
    toEnd_.insert(toEnd_.end(), keys.begin(), keys.end());
  }
  wake_.notify_all();
}

void WebKitMemoryWatcher::start() {
  if (worker_.joinable()) return;
  worker_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

void WebKitMemoryWatcher::stopIfIdle() {
  if (!watches_.empty() || !worker_.joinable()) return;
  // The worker ends what it was asked to end before it returns.
  worker_.request_stop();
  wake_.notify_all();
  worker_.join();
}

void WebKitMemoryWatcher::run(std::stop_token stop) {
  while (true) {
    std::vector<WebKitProcessKey> toEnd;
    {
      std::unique_lock lock(mutex_);
      toEnd.swap(toEnd_);
    }
    endRequested(std::move(toEnd));
    if (stop.stop_requested()) return;
    measure();
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, stop, interval, [this] { return !toEnd_.empty(); });
    if (stop.stop_requested() && toEnd_.empty()) return;
  }
}

void WebKitMemoryWatcher::endRequested(std::vector<WebKitProcessKey> keys) {
  if (keys.empty()) return;
  std::map<WebKitProcessKey, pid_t> running = WebKitProcessTable::webProcesses();
  for (const WebKitProcessKey& key : keys) {
    const auto found = running.find(key);
    if (found != running.end()) WebKitProcessTable::end(found->second, key);
  }
}

void WebKitMemoryWatcher::measure() {
  std::map<std::uint64_t, Member> members;
  {
    const std::scoped_lock lock(mutex_);
    members = members_;
  }
  // Where each process is now: the known ones are checked, the new ones looked for once.
  std::set<WebKitProcessKey> keys;
  for (const auto& [id, member] : members) keys.insert(member.processes.begin(), member.processes.end());
  bool unknown = false;
  for (const WebKitProcessKey& key : keys) {
    const auto known = pids_.find(key);
    if (known == pids_.end() || !WebKitProcessTable::matches(known->second, key)) {
      pids_.erase(key);
      unknown = true;
    }
  }
  std::set<WebKitProcessKey> ended;
  if (unknown) {
    const auto running = WebKitProcessTable::webProcesses();
    for (const WebKitProcessKey& key : keys) {
      if (pids_.contains(key)) continue;
      const auto found = running.find(key);
      if (found == running.end()) {
        ended.insert(key);
      } else {
        pids_.emplace(key, found->second);
      }
    }
  }
  std::erase_if(pids_, [&](const auto& entry) { return !keys.contains(entry.first); });
  std::erase_if(handedOver_, [&](const auto& entry) { return !pids_.contains(entry.first); });
  if (!ended.empty()) {
    const std::scoped_lock lock(mutex_);
    for (auto& [id, member] : members_) {
      for (const WebKitProcessKey& key : ended) member.processes.erase(key);
    }
  }

  // Each budget's processes together; a process that two views of a budget share counts once.
  struct Budget {
    std::optional<std::uint64_t> limitBytes;
    std::map<WebKitProcessKey, std::uint64_t> bytes;
  };
  std::map<std::uint64_t, Budget> budgets;
  for (const auto& [id, member] : members) {
    Budget& budget = budgets[member.budget];
    budget.limitBytes = member.limitBytes;
    if (!member.limitBytes) continue;
    for (const WebKitProcessKey& key : member.processes) {
      const auto pid = pids_.find(key);
      if (pid == pids_.end()) continue;
      if (const auto bytes = WebKitProcessTable::ownMemoryBytes(pid->second)) {
        budget.bytes[key] = *bytes;
      }
    }
  }
  const auto now = std::chrono::steady_clock::now();
  for (const auto& [id, budget] : budgets) {
    if (!budget.limitBytes || budget.bytes.empty()) continue;
    std::uint64_t total = 0;
    for (const auto& [key, bytes] : budget.bytes) total += bytes;
    if (total <= *budget.limitBytes) continue;
    const auto largest = std::max_element(
        budget.bytes.begin(), budget.bytes.end(),
        [](const auto& a, const auto& b) { return a.second < b.second; });
    const WebKitProcessKey victim = largest->first;
    const auto handed = handedOver_.find(victim);
    if (handed == handedOver_.end()) {
      handedOver_.emplace(victim, now);
      webLog().notice(fmt::format(
          "Web process {} holds {} MiB of its window's {} MiB with the others; ending it",
          pids_.at(victim), largest->second >> 20, *budget.limitBytes >> 20));
      postToMainContext([victim] { shared().overBudget(victim); });
    } else if (now - handed->second >= mainThreadGrace) {
      // The main thread did not end it in time: it is ended here, and its view reports a
      // crash rather than nothing.
      WebKitProcessTable::end(pids_.at(victim), victim);
    }
  }
}

void WebKitMemoryWatcher::overBudget(const WebKitProcessKey& key) {
  std::vector<std::uint64_t> showing;
  for (const auto& [id, watch] : watches_) {
    const auto& processes = watch->processes_;
    if (!processes.empty() && processes.back() == key) showing.push_back(id);
  }
  bool ended = false;
  for (const std::uint64_t id : showing) {
    // Looked up again: a view's owner may close another view while its process ends.
    const auto watch = watches_.find(id);
    if (watch == watches_.end()) continue;
    watch->second->markMemoryStop();
    webkit_web_view_terminate_web_process(watch->second->webView_);
    ended = true;
  }
  // A process that no view shows now (one a view left for a page of another site) is ended
  // without WebKit.
  if (!ended) end({key});
}

std::optional<pid_t> WebKitMemoryWatcher::processId(const WebKitProcessKey& key) {
  const auto running = WebKitProcessTable::webProcesses();
  const auto found = running.find(key);
  if (found == running.end()) return std::nullopt;
  return found->second;
}

}  // namespace kvn
