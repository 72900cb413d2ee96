#include "KavennaApp/Exports/ExportWorkers.hpp"

#include <utility>

#include "KVNPlatform/Tasks/Task.hpp"

namespace kvn {

ExportWorkers::ExportWorkers() : receiver_(std::make_shared<Receiver>(Receiver{this})) {}

ExportWorkers::~ExportWorkers() { stopAndJoin(); }

std::stop_source ExportWorkers::start(Work work) {
  if (!receiver_) receiver_ = std::make_shared<Receiver>(Receiver{this});
  Job& job = jobs_.emplace_back();
  job.number = nextNumber_++;
  const std::uint64_t number = job.number;
  // The worker holds the receiver weakly and only ever locks it on the main loop, where the
  // workers are stopped and destroyed, so a hand-off never meets them half gone.
  const std::weak_ptr<Receiver> receiver = receiver_;
  const auto post = [receiver](std::function<void()> step) {
    postToMainContext([receiver, step = std::move(step)] {
      if (receiver.lock()) step();
    });
  };
  job.thread = std::thread([work = std::move(work), stop = job.stop.get_token(), post, receiver,
                            number] {
    std::function<void()> outcome;
    try {
      outcome = work(Context{.stop = stop, .post = post});
    } catch (...) {
      // The work reports its own failures; an escaped one only ends the worker.
    }
    postToMainContext([receiver, number, outcome = std::move(outcome)] {
      if (const std::shared_ptr<Receiver> alive = receiver.lock()) {
        alive->workers->finish(number, outcome);
      }
    });
  });
  return job.stop;
}

void ExportWorkers::finish(std::uint64_t number, const std::function<void()>& outcome) {
  for (auto job = jobs_.begin(); job != jobs_.end(); ++job) {
    if (job->number != number) continue;
    // The worker has handed its outcome over as its last step; the join only waits for the
    // thread to return.
    if (job->thread.joinable()) job->thread.join();
    jobs_.erase(job);
    break;
  }
  if (outcome) outcome();
}

void ExportWorkers::stopAndJoin() {
  receiver_.reset();
  for (Job& job : jobs_) job.stop.request_stop();
  for (Job& job : jobs_) {
    if (job.thread.joinable()) job.thread.join();
  }
  jobs_.clear();
}

}  // namespace kvn
