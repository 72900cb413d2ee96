#pragma once

#include <chrono>
#include <memory>

namespace kvn {

// Lets go of large shared values on a worker thread some time after the main thread handed them
// over. Freeing the thousands of records of a replaced item list takes longer than a frame; done
// here, it never holds up the main loop. The delay gives the views that still hold parts of the
// old list the time to refresh and drop them first, so that the last reference is the worker's.
class BackgroundRelease {
 public:
  explicit BackgroundRelease(std::chrono::milliseconds delay);
  // Lets go of everything still held, on the worker, and waits for it.
  ~BackgroundRelease();
  BackgroundRelease(const BackgroundRelease&) = delete;
  BackgroundRelease& operator=(const BackgroundRelease&) = delete;

  // Keeps `value` for the delay, then drops this reference on the worker.
  void release(std::shared_ptr<const void> value);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace kvn
