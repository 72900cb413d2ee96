/*
 * Passes edits from the main thread through a locked queue to one worker, which posts each
 * completion back to the main context. The posted step holds only a weak reference, so it does
 * nothing once the queue is gone.
 */
#include "KavennaApp/Library/LibraryEditQueue.hpp"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "KVNPlatform/Tasks/BackgroundPriority.hpp"
#include "KVNPlatform/Tasks/Task.hpp"

namespace kvn {

struct LibraryEditQueue::State {
  std::mutex mutex;
  std::condition_variable_any wake;
  std::deque<Edit> edits;
  // Main thread only: edits whose completion has not run yet.
  int unfinished = 0;
  std::jthread worker;
};

LibraryEditQueue::LibraryEditQueue() : state_(std::make_shared<State>()) {
  std::weak_ptr<State> weakState = state_;
  // The worker uses a plain pointer, which stays valid because the destructor joins the thread
  // before the state is released.
  State* state = state_.get();
  state_->worker = std::jthread([state, weakState](std::stop_token stop) {
    BackgroundPriority::lowerCurrentThread();
    while (true) {
      Edit edit;
      {
        std::unique_lock lock(state->mutex);
        if (!state->wake.wait(lock, stop, [&] { return !state->edits.empty(); })) return;
        edit = std::move(state->edits.front());
        state->edits.pop_front();
      }
      // Runs without the lock, so enqueueing never waits for a running edit.
      std::function<void()> completion = edit();
      postToMainContext([weakState, completion = std::move(completion)] {
        const std::shared_ptr<State> alive = weakState.lock();
        if (!alive) return;
        --alive->unfinished;
        if (completion) completion();
      });
    }
  });
}

LibraryEditQueue::~LibraryEditQueue() {
  {
    std::lock_guard lock(state_->mutex);
    // Must precede the stop request: the wait still returns true after a stop while edits are
    // queued, and the worker would run them all.
    state_->edits.clear();
  }
  state_->worker.request_stop();
  state_->worker.join();
}

void LibraryEditQueue::enqueue(Edit edit) {
  ++state_->unfinished;
  {
    std::lock_guard lock(state_->mutex);
    state_->edits.push_back(std::move(edit));
  }
  state_->wake.notify_one();
}

bool LibraryEditQueue::isBusy() const { return state_->unfinished > 0; }

std::stop_token LibraryEditQueue::stopToken() const { return state_->worker.get_stop_token(); }

}  // namespace kvn
