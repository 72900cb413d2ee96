#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "KVNPlatform/WebKit/WebKitMemoryLimit.hpp"

namespace kvn {

// The memory that the web processes of one window may hold together. The views of a window
// share one budget (the three panes of the browse window may hold together what one pane may),
// so that more views never mean more memory. The memory watcher (WebKitMemoryWatcher) ends the
// largest process of a budget that goes past its limit.
class WebKitMemoryBudget {
 public:
  // A budget of `limit`; none: the views are watched only to end their processes when they
  // close, never for their memory.
  explicit WebKitMemoryBudget(std::optional<WebKitMemoryLimit> limit)
      : limit_(limit), id_(++lastId()) {}

  // A budget at the limit that the application's web context gives each process now
  // (WebKitLimitedWebContext). Main thread only.
  static std::shared_ptr<WebKitMemoryBudget> atContextLimit();

  // The limit in bytes; none for a budget without a limit.
  std::optional<std::uint64_t> limitBytes() const {
    if (!limit_) return std::nullopt;
    return limit_->megabytes * std::uint64_t{1024 * 1024};
  }
  std::uint64_t id() const { return id_; }

 private:
  static std::atomic<std::uint64_t>& lastId() {
    static std::atomic<std::uint64_t> value{0};
    return value;
  }

  std::optional<WebKitMemoryLimit> limit_;
  std::uint64_t id_;
};

}  // namespace kvn
