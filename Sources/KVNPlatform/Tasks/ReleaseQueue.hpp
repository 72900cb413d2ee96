#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

namespace kvn {

// One long-lived worker thread that lets go of what the main loop must not spend time on (the
// pixels of a page image, a stopped video writer that waits for its own thread), one job after
// the other in the order they were handed over. The application makes one and hands it to what
// releases; closing it at quit runs every pending job and joins the thread, so nothing handed
// over is still running once the application ends. A job handed over after that runs at once on
// the caller's thread, as there is nothing left to run it.
//
// Jobs must not touch toolkit objects: they run off the main thread. Any thread may hand jobs
// over; `close` is called once, by the owner.
class ReleaseQueue {
 public:
  // A move-only job: what it captures goes with it, on the worker, once it has run.
  class Job {
   public:
    Job() = default;
    template <typename Function>
      requires(!std::is_same_v<std::remove_cvref_t<Function>, Job> &&
               std::is_invocable_v<Function&>)
    Job(Function function)  // NOLINT(google-explicit-constructor): any callable is a job.
        : held_(std::make_unique<Held<Function>>(std::move(function))) {}

    explicit operator bool() const { return held_ != nullptr; }
    void operator()() { held_->run(); }

   private:
    struct Base {
      virtual ~Base() = default;
      virtual void run() = 0;
    };
    template <typename Function>
    struct Held final : Base {
      explicit Held(Function f) : function(std::move(f)) {}
      void run() override { function(); }
      Function function;
    };
    std::unique_ptr<Base> held_;
  };

  ReleaseQueue();
  // Closes the queue if its owner has not.
  ~ReleaseQueue();
  ReleaseQueue(const ReleaseQueue&) = delete;
  ReleaseQueue& operator=(const ReleaseQueue&) = delete;

  // Runs `job` on the worker after every job handed over before it.
  void post(Job job);

  // Drops `value` on the worker: its destructor, and whatever it frees, runs there.
  template <typename Value>
  void release(Value value) {
    post([value = std::move(value)]() mutable { [[maybe_unused]] Value gone = std::move(value); });
  }

  // Runs every pending job, then ends and joins the worker. Later jobs run on the caller's
  // thread.
  void close();

  // The worker's thread, one for the queue's whole life; for tests.
  std::thread::id workerID() const { return worker_.get_id(); }

 private:
  // What the worker works on. The worker owns it with the queue: a job that drops the queue's
  // last reference destroys the queue on the worker, which then still takes the lock to find
  // the queue closed.
  struct State {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    bool closing = false;
    bool closed = false;
  };

  static void run(State& state);

  std::shared_ptr<State> state_;
  std::thread worker_;
};

}  // namespace kvn
