#include "KVNPlatform/Tasks/ReleaseQueue.hpp"

#include "KVNPlatform/Tasks/Task.hpp"

namespace kvn {

ReleaseQueue::ReleaseQueue() : worker_([this] { run(); }) {}

ReleaseQueue::~ReleaseQueue() { close(); }

void ReleaseQueue::post(Job job) {
  if (!job) return;
  {
    std::lock_guard lock(mutex_);
    if (!closing_) {
      jobs_.push_back(std::move(job));
      wake_.notify_one();
      return;
    }
  }
  job();
}

void ReleaseQueue::close() {
  {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    closing_ = true;
  }
  wake_.notify_one();
  if (!worker_.joinable()) return;
  // A job that dropped the queue's last reference closes it on the worker itself, which then
  // ends on its own once the pending jobs ran.
  if (worker_.get_id() == std::this_thread::get_id()) {
    worker_.detach();
  } else {
    worker_.join();
  }
}

void ReleaseQueue::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return closing_ || !jobs_.empty(); });
    if (jobs_.empty()) return;
    Job job = std::move(jobs_.front());
    jobs_.pop_front();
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
