#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace kvn {

// Thrown into a task whose work was cancelled.
class CancellationError : public std::exception {
 public:
  const char* what() const noexcept override { return "cancelled"; }
};

// The cancellation flag of one task and of the child tasks it awaits. Cancelling runs every
// registered handler once, on the cancelling thread, outside the lock; a handler registered
// after cancellation runs at once. Safe from any thread.
class CancellationState {
 public:
  using HandlerID = std::uint64_t;

  static std::shared_ptr<CancellationState> make() { return std::make_shared<CancellationState>(); }

  bool isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
  }

  void cancel() {
    std::vector<std::pair<HandlerID, std::function<void()>>> handlers;
    {
      std::lock_guard lock(mutex_);
      if (cancelled_) return;
      cancelled_ = true;
      handlers.swap(handlers_);
    }
    for (auto& [id, handler] : handlers) handler();
  }

  // Registers `handler`; returns 0 when it already ran because the state was cancelled.
  HandlerID addHandler(std::function<void()> handler) {
    {
      std::lock_guard lock(mutex_);
      if (!cancelled_) {
        const HandlerID id = ++nextID_;
        handlers_.emplace_back(id, std::move(handler));
        return id;
      }
    }
    handler();
    return 0;
  }

  void removeHandler(HandlerID id) {
    if (id == 0) return;
    std::lock_guard lock(mutex_);
    std::erase_if(handlers_, [id](const auto& entry) { return entry.first == id; });
  }

 private:
  mutable std::mutex mutex_;
  bool cancelled_ = false;
  HandlerID nextID_ = 0;
  std::vector<std::pair<HandlerID, std::function<void()>>> handlers_;
};

// Registers a handler for the lifetime of this object.
class CancellationRegistration {
 public:
  CancellationRegistration() = default;
  CancellationRegistration(std::shared_ptr<CancellationState> state, std::function<void()> handler)
      : state_(std::move(state)) {
    if (state_) id_ = state_->addHandler(std::move(handler));
  }
  CancellationRegistration(const CancellationRegistration&) = delete;
  CancellationRegistration& operator=(const CancellationRegistration&) = delete;
  CancellationRegistration(CancellationRegistration&& other) noexcept
      : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)) {}
  CancellationRegistration& operator=(CancellationRegistration&& other) noexcept {
    if (this != &other) {
      reset();
      state_ = std::move(other.state_);
      id_ = std::exchange(other.id_, 0);
    }
    return *this;
  }
  ~CancellationRegistration() { reset(); }

  void reset() {
    if (state_) state_->removeHandler(id_);
    state_.reset();
    id_ = 0;
  }

 private:
  std::shared_ptr<CancellationState> state_;
  CancellationState::HandlerID id_ = 0;
};

}  // namespace kvn
