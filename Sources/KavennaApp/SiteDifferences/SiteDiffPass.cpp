#include "KavennaApp/SiteDifferences/SiteDiffPass.hpp"

#include <thread>
#include <utility>

#include "KVNPlatform/Tasks/Task.hpp"

namespace kvn {

SiteDiffPass::SiteDiffPass(std::vector<SiteDiffPair> pairs, SiteDiffComputation::Measure measure,
                           Finished finished)
    : finished_(std::move(finished)), receiver_(std::make_shared<Receiver>(Receiver{this})) {
  // The worker holds only a weak reference to the receiver: once the pass is gone the outcome
  // finds nobody. The receiver is only ever locked on the main thread, where the pass is
  // destroyed, so a delivery never meets a pass half destroyed.
  std::weak_ptr<Receiver> receiver = receiver_;
  std::thread([pairs = std::move(pairs), measure = std::move(measure), stop = stop_.get_token(),
               receiver]() mutable {
    SiteDiffOutcome outcome = SiteDiffComputation::run(pairs, measure, stop,
                                                       SiteDiffComputation::defaultWorkerCount());
    // The images are gone with the run; the pairs and the measure go with this thread.
    if (outcome.stopped) return;
    postToMainContext([receiver, outcome = std::move(outcome)]() mutable {
      if (const std::shared_ptr<Receiver> alive = receiver.lock()) {
        alive->pass->deliver(std::move(outcome));
      }
    });
  }).detach();
}

SiteDiffPass::~SiteDiffPass() { stop(); }

void SiteDiffPass::stop() {
  running_ = false;
  stop_.request_stop();
  receiver_.reset();
}

void SiteDiffPass::deliver(SiteDiffOutcome outcome) {
  if (!running_) return;
  running_ = false;
  receiver_.reset();
  // The receiver of the outcome may let go of this pass; nothing of it is used after the call.
  Finished finished = std::move(finished_);
  if (finished) finished(std::move(outcome));
}

}  // namespace kvn
