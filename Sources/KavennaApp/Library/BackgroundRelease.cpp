/*
 * Holds shared values in a queue and drops each on a worker thread once its delay has passed.
 * release() stamps and queues a value under the mutex and wakes the worker, which sleeps until the
 * front entry is due. The destructor stops and joins the worker, which first drops what is left
 * without waiting for the delays.
 */
#include "KavennaApp/Library/BackgroundRelease.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace kvn {

struct BackgroundRelease::State {
  struct Held {
    std::chrono::steady_clock::time_point due;
    std::shared_ptr<const void> value;
  };
  std::chrono::milliseconds delay;
  std::mutex mutex;
  std::condition_variable_any wake;
  // In the order they were handed over, so the first is always the first due.
  std::deque<Held> held;
  std::jthread worker;
};

BackgroundRelease::BackgroundRelease(std::chrono::milliseconds delay)
    : state_(std::make_unique<State>()) {
  state_->delay = delay;
  State* state = state_.get();
  state_->worker = std::jthread([state](std::stop_token stop) {
    std::unique_lock lock(state->mutex);
    while (!stop.stop_requested()) {
      if (state->held.empty()) {
        state->wake.wait(lock, stop, [&] { return !state->held.empty(); });
        continue;
      }
      const auto due = state->held.front().due;
      if (std::chrono::steady_clock::now() < due) {
        // The predicate never ends this wait, so only the due time or a stop does; a value queued
        // meanwhile is due no earlier.
        state->wake.wait_until(lock, stop, due, [] { return false; });
        continue;
      }
      std::shared_ptr<const void> value = std::move(state->held.front().value);
      state->held.pop_front();
      // Destroying the value may take long, so it happens unlocked and release() is not blocked by
      // it.
      lock.unlock();
      value.reset();
      lock.lock();
    }
    // At the end everything left goes at once, still off the caller's thread.
    std::deque<State::Held> rest = std::move(state->held);
    lock.unlock();
    rest.clear();
  });
}

BackgroundRelease::~BackgroundRelease() {
  state_->worker.request_stop();
  state_->worker.join();
}

void BackgroundRelease::release(std::shared_ptr<const void> value) {
  {
    std::lock_guard lock(state_->mutex);
    state_->held.push_back({std::chrono::steady_clock::now() + state_->delay, std::move(value)});
  }
  state_->wake.notify_one();
}

}  // namespace kvn
