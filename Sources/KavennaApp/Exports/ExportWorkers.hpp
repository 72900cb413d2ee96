#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <stop_token>
#include <thread>

namespace kvn {

// The worker threads of the running exports. Each export gets a thread of its own and a stop
// source made before the thread starts, so a stop asked for at any moment reaches it. What a
// worker hands back (progress, its outcome) runs on the main loop, and only while the workers
// are held: once they are stopped and joined, late hand-offs are dropped. The application
// stops and joins them at quit. Main thread only, except the Context a worker is given.
class ExportWorkers {
 public:
  // What a worker is given.
  struct Context {
    std::stop_token stop;
    // Runs the step on the main loop, later, if the workers are still held then.
    std::function<void(std::function<void()>)> post;
  };
  // The work of one export; what it returns runs on the main loop once the worker is done
  // (and is dropped when the workers were stopped meanwhile).
  using Work = std::function<std::function<void()>(const Context&)>;

  ExportWorkers();
  // Stops and joins every worker.
  ~ExportWorkers();
  ExportWorkers(const ExportWorkers&) = delete;
  ExportWorkers& operator=(const ExportWorkers&) = delete;

  // Starts `work` on a new thread; the returned source stops it.
  std::stop_source start(Work work);

  // Requests every worker to stop and waits for them to end.
  void stopAndJoin();

  // Workers whose outcome has not been handed back yet.
  std::size_t runningCount() const { return jobs_.size(); }

 private:
  struct Job {
    std::uint64_t number = 0;
    std::stop_source stop;
    std::thread thread;
  };
  // What the workers' hand-offs reach on the main loop while the workers are held.
  struct Receiver {
    ExportWorkers* workers;
  };

  void finish(std::uint64_t number, const std::function<void()>& outcome);

  std::list<Job> jobs_;
  std::uint64_t nextNumber_ = 1;
  std::shared_ptr<Receiver> receiver_;
};

}  // namespace kvn
