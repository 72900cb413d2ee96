#include "KavennaApp/SiteDifferences/SiteDiffPass.hpp"

#include <thread>
#include <utility>

#include "KVNCore/Library/LibraryStore.hpp"
#include "KVNPlatform/Tasks/BackgroundPriority.hpp"
#include "KVNPlatform/Tasks/Task.hpp"
#include "KavennaApp/SiteDifferences/SiteDiffSelection.hpp"

namespace kvn {

namespace {

// Hands `report` to the receiver on the main thread, if it is still there then.
template <typename Receiver, typename Report>
void post(const std::weak_ptr<Receiver>& receiver, Report report) {
  postToMainContext([receiver, report = std::move(report)]() mutable {
    if (const std::shared_ptr<Receiver> alive = receiver.lock()) report(*alive->pass);
  });
}

}  // namespace

SiteDiffPass::SiteDiffPass(Input input, Reports reports)
    : reports_(std::move(reports)), receiver_(std::make_shared<Receiver>(Receiver{this})) {
  // The worker holds only a weak reference to the receiver: once the pass is gone the reports
  // find nobody. The receiver is only ever locked on the main thread, where the pass is
  // destroyed, so a report never meets a pass half destroyed.
  std::weak_ptr<Receiver> receiver = receiver_;
  std::thread([input = std::move(input), stop = stop_.get_token(), receiver]() {
    // The pass gives way to the main loop whenever both want the processor; the threads that
    // compare pages start from this one and run as low.
    BackgroundPriority::lowerCurrentThread();
    // The path checks of the store, on a store of the worker's own over the same folder.
    const LibraryStore store(input.libraryURL);
    SiteDiffSelection selection =
        SiteDiffSelection::of(input.items ? *input.items : std::vector<LibraryItem>{},
                              input.domain, store);
    const std::int64_t skippedCount = selection.skippedCount;
    post(receiver, [pairCount = selection.pairs.size(), skippedCount](SiteDiffPass& pass) {
      pass.deliverSelection(pairCount, skippedCount);
    });
    SiteDiffOutcome outcome = SiteDiffComputation::run(selection.pairs, input.measure, stop,
                                                       SiteDiffComputation::defaultWorkerCount());
    if (outcome.stopped) return;
    post(receiver, [outcome = std::move(outcome)](SiteDiffPass& pass) mutable {
      pass.deliverOutcome(std::move(outcome));
    });
  }).detach();
}

SiteDiffPass::~SiteDiffPass() { stop(); }

void SiteDiffPass::stop() {
  running_ = false;
  stop_.request_stop();
  receiver_.reset();
}

void SiteDiffPass::deliverSelection(std::size_t pairCount, std::int64_t skippedCount) {
  if (running_ && reports_.selected) reports_.selected(pairCount, skippedCount);
}

void SiteDiffPass::deliverOutcome(SiteDiffOutcome outcome) {
  if (!running_) return;
  running_ = false;
  receiver_.reset();
  // The receiver of the outcome may let go of this pass; nothing of it is used after the call.
  std::function<void(SiteDiffOutcome)> finished = std::move(reports_.finished);
  if (finished) finished(std::move(outcome));
}

}  // namespace kvn
