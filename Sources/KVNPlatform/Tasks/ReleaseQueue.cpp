#include "KVNPlatform/Tasks/ReleaseQueue.hpp"

#include "KVNPlatform/Tasks/Task.hpp"

namespace kvn {

ReleaseQueue::ReleaseQueue()
    : state_(std::make_shared<State>()), worker_([state = state_] { run(*state); }) {}

ReleaseQueue::~ReleaseQueue() { close(); }

void ReleaseQueue::post(Job job) {
  if (!job) return;
  {
    std::lock_guard lock(state_->mutex);
    if (!state_->closing) {
      state_->jobs.push_back(std::move(job));
      state_->wake.notify_one();
      return;
    }
  }
  job();
}

void ReleaseQueue::close() {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->closed) return;
    state_->closed = true;
    state_->closing = true;
  }
  state_->wake.notify_one();
  if (!worker_.joinable()) return;
  // A job that dropped the queue's last reference closes it on the worker itself, which then
  // ends on its own once the pending jobs ran, on the state it shares.
  if (worker_.get_id() == std::this_thread::get_id()) {
    worker_.detach();
  } else {
    worker_.join();
  }
}

void ReleaseQueue::run(State& state) {
  std::unique_lock lock(state.mutex);
  for (;;) {
    state.wake.wait(lock, [&state] { return state.closing || !state.jobs.empty(); });
    if (state.jobs.empty()) return;
    Job job = std::move(state.jobs.front());
    state.jobs.pop_front();
    lock.unlock();
    try {
      job();
    } catch (...) {
      // Nobody waits for a release; what one throws is logged and the next one runs.
      detail::logEscapedException("release queue");
    }
    // The job, and what it captured, go before the lock is taken again.
    job = Job();
    lock.lock();
  }
}

}  // namespace kvn
