#pragma once

#include <functional>
#include <memory>
#include <stop_token>
#include <vector>

#include "KavennaApp/SiteDifferences/SiteDiffComputation.hpp"

namespace kvn {

// One run of the site comparison on a worker thread of its own. The worker gets the pairs and
// the measure as plain values and never touches the toolkit; its outcome comes back on the main
// thread to `finished`, and only while the pass is still held and not stopped: a pass that goes
// (its window closed) stops the worker at its next check, inside a decode as well, and its
// late outcome is dropped. The worker compares a few pages at once (defaultWorkerCount), each
// holding one pair's images at a time. Main thread only.
class SiteDiffPass {
 public:
  using Finished = std::function<void(SiteDiffOutcome)>;

  // Starts the worker at once.
  SiteDiffPass(std::vector<SiteDiffPair> pairs, SiteDiffComputation::Measure measure,
               Finished finished);
  // Stops the worker.
  ~SiteDiffPass();
  SiteDiffPass(const SiteDiffPass&) = delete;
  SiteDiffPass& operator=(const SiteDiffPass&) = delete;

  // Asks the worker to stop; `finished` is not called any more.
  void stop();
  // The worker's outcome has not arrived and the pass was not stopped.
  bool isRunning() const { return running_; }

 private:
  // What the worker's delivery reaches on the main thread while the pass lives.
  struct Receiver {
    SiteDiffPass* pass;
  };
  void deliver(SiteDiffOutcome outcome);

  Finished finished_;
  std::stop_source stop_;
  bool running_ = true;
  std::shared_ptr<Receiver> receiver_;
};

}  // namespace kvn
