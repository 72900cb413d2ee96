#pragma once

#include <functional>
#include <memory>
#include <stop_token>

namespace kvn {

// Runs edits of the library one after another on one worker thread, so that an edit of many
// items never holds up the main loop, and runs each edit's completion on the main thread. Made,
// used and destroyed on the main thread.
class LibraryEditQueue {
 public:
  // An edit: runs on the worker and returns what is left to do on the main thread.
  using Edit = std::function<std::function<void()>()>;

  LibraryEditQueue();
  // Waits for the running edit and drops the queued ones; no completion runs any more.
  ~LibraryEditQueue();
  LibraryEditQueue(const LibraryEditQueue&) = delete;
  LibraryEditQueue& operator=(const LibraryEditQueue&) = delete;

  // Queues the edit behind those queued before it.
  void enqueue(Edit edit);
  // True from an edit's enqueueing until its completion has run, for any edit.
  bool isBusy() const;
  // Requested when the queue goes (with its view model, at quitting), which waits for the
  // running edit: a long walk queued here ends at it rather than holding up the quit.
  std::stop_token stopToken() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace kvn
