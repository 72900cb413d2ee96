#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <future>
#include <new>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "KVNPlatform/Tasks/ReleaseQueue.hpp"

namespace kvn {
namespace {

// What the jobs of a test did, in the order they ran, and on which threads.
struct Ledger {
  std::mutex mutex;
  std::vector<int> ran;
  std::set<std::thread::id> threads;

  void note(int job) {
    std::lock_guard lock(mutex);
    ran.push_back(job);
    threads.insert(std::this_thread::get_id());
  }
};

// Notes on which thread it goes, the way a released value's destructor runs.
struct Released {
  std::shared_ptr<Ledger> ledger;
  int job = 0;
  Released(std::shared_ptr<Ledger> l, int j) : ledger(std::move(l)), job(j) {}
  Released(Released&&) = default;
  ~Released() {
    if (ledger) ledger->note(job);
  }
};

std::vector<int> upTo(int count) {
  std::vector<int> numbers;
  for (int i = 0; i < count; ++i) numbers.push_back(i);
  return numbers;
}

TEST(ReleaseQueue, JobsRunInOrderOnOneWorkerThreadOffTheCallersThread) {
  constexpr int jobs = 500;
  const auto ledger = std::make_shared<Ledger>();
  ReleaseQueue queue;
  const std::thread::id worker = queue.workerID();
  for (int i = 0; i < jobs; ++i) {
    if (i % 2 == 0) {
      queue.post([ledger, i] { ledger->note(i); });
    } else {
      // A move-only value, dropped on the worker.
      queue.release(std::make_unique<Released>(ledger, i));
    }
  }
  queue.close();
  EXPECT_EQ(ledger->ran, upTo(jobs));
  // One thread for every job: nothing is started per release.
  EXPECT_EQ(ledger->threads, std::set<std::thread::id>{worker});
  EXPECT_NE(worker, std::this_thread::get_id());
}

TEST(ReleaseQueue, ClosingOrDestroyingRunsEveryPendingJobAndJoinsTheWorker) {
  struct Case {
    const char* name;
    bool destroyInsteadOfClose;
  };
  for (const Case c : {Case{"close", false}, Case{"destruction", true}}) {
    SCOPED_TRACE(c.name);
    constexpr int pending = 50;
    const auto ledger = std::make_shared<Ledger>();
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    auto queue = std::make_unique<ReleaseQueue>();
    // The first job holds the worker, so every later one is still pending when the queue
    // closes.
    queue->post([opened] { opened.wait(); });
    for (int i = 0; i < pending; ++i) queue->post([ledger, i] { ledger->note(i); });
    std::thread opener([&gate] { gate.set_value(); });
    if (c.destroyInsteadOfClose) {
      queue.reset();
    } else {
      queue->close();
      EXPECT_EQ(queue->workerID(), std::thread::id()) << "the worker was joined";
    }
    opener.join();
    EXPECT_EQ(ledger->ran, upTo(pending));
  }
}

TEST(ReleaseQueue, AJobHandedOverAfterClosingRunsAtOnceOnTheCallersThread) {
  const auto ledger = std::make_shared<Ledger>();
  ReleaseQueue queue;
  queue.close();
  queue.post([ledger] { ledger->note(1); });
  EXPECT_EQ(ledger->ran, std::vector<int>{1});
  EXPECT_EQ(ledger->threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

// Hands out one block of a fixed arena and, when it is given back, fills it with 0xFF instead of
// freeing it: whatever still uses the object after its destruction reads torn state (a mutex
// that no longer locks) at once, rather than memory that may happen to look intact.
template <typename T>
struct ScrubbingAllocator {
  using value_type = T;
  ScrubbingAllocator() = default;
  template <typename U>
  ScrubbingAllocator(const ScrubbingAllocator<U>&) {}  // NOLINT(google-explicit-constructor)

  static constexpr std::size_t arenaSize = 4096;
  static std::byte* arena() {
    alignas(std::max_align_t) static std::byte bytes[arenaSize];
    return bytes;
  }
  T* allocate(std::size_t count) {
    if (count * sizeof(T) > arenaSize) throw std::bad_alloc();
    return reinterpret_cast<T*>(arena());
  }
  void deallocate(T* pointer, std::size_t count) {
    std::memset(static_cast<void*>(pointer), 0xFF, count * sizeof(T));
  }
  template <typename U>
  bool operator==(const ScrubbingAllocator<U>&) const { return true; }
};

// Keeps its promise when the thread that made it ends.
struct ThreadEnd {
  std::promise<void>* ended;
  ~ThreadEnd() { ended->set_value(); }
};

TEST(ReleaseQueue, AJobThatDropsTheLastReferenceLetsTheWorkerEndOnItsOwn) {
  std::promise<void> workerEnded;
  std::future<void> ended = workerEnded.get_future();
  const auto ledger = std::make_shared<Ledger>();
  {
    auto queue = std::allocate_shared<ReleaseQueue>(ScrubbingAllocator<ReleaseQueue>());
    ReleaseQueue& handedTo = *queue;
    // Held by the job alone: the queue is destroyed on its own worker, in the middle of its
    // loop, and its memory scrubbed.
    handedTo.post([queue = std::move(queue), ledger, &workerEnded]() mutable {
      thread_local ThreadEnd threadEnd{&workerEnded};
      ledger->note(1);
      queue.reset();
    });
  }
  // The worker ends without touching the destroyed queue; a worker that took the queue's lock
  // again would stop the program or never end.
  ended.wait();
  EXPECT_EQ(ledger->ran, std::vector<int>{1});
}

}  // namespace
}  // namespace kvn
