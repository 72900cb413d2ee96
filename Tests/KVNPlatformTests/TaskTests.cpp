/*
 * Runs coroutine tasks and checks the Outcome each one hands back: a value, the exception that
 * left its body, or a CancellationError. The tests turn the main loop themselves, either through
 * test::runUntilDone() or by calling start() with a completion and then test::runFor().
 * Cancellation reaches a task through the state that start() returns or through one passed to it.
 * Work that finishes elsewhere comes back through an AsyncCallGate, whose own rules the last two
 * tests check without a main loop.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "KVNPlatform/Tasks/Task.hpp"
#include "Support/LogRecorder.hpp"
#include "Support/MainLoop.hpp"

namespace kvn {
namespace {

using namespace std::chrono_literals;

Task<int> addLater(int a, int b) {
  co_await sleepFor(10ms);
  co_return a + b;
}

Task<int> parent() {
  int x = co_await addLater(1, 2);
  // Needs the first child's result, so the sum proves the order too: 1 + 2 = 3, then 3 + 4 = 7.
  int y = co_await addLater(x, 4);
  co_return y;
}

TEST(Task, ChildTasksRunInOrderAndReturnValues) {
  auto outcome = test::runUntilDone(parent());
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->take(), 7);
}

Task<int> failing() {
  co_await sleepFor(1ms);
  throw std::runtime_error("boom");
}

Task<std::string> catching() {
  try {
    // The child throws only after its sleep, so the exception has to cross from a resumed child
    // into this try block.
    co_await failing();
  } catch (const std::runtime_error& error) {
    co_return std::string(error.what());
  }
  co_return std::string("no error");
}

TEST(Task, ErrorsPropagateToTheAwaitingTask) {
  auto outcome = test::runUntilDone(catching());
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->take(), "boom");
}

Task<void> longSleep(bool* reachedEnd) {
  co_await sleepFor(10s);
  *reachedEnd = true;
}

TEST(Task, CancellationEndsASleepAtOnce) {
  bool reachedEnd = false;
  std::optional<Outcome<void>> result;
  auto cancellation = longSleep(&reachedEnd).start([&](Outcome<void> o) { result = o; });
  // Lets the task get into its sleep, so that cancel() meets a wait in progress and not a task yet
  // to start.
  test::runFor(20ms);
  const auto started = std::chrono::steady_clock::now();
  // The wait below gives up after 2 s, far short of the 10 s sleep, so a result by then can only
  // come from the cancellation.
  cancellation->cancel();
  while (!result && std::chrono::steady_clock::now() - started < 2s) test::runFor(5ms);
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(reachedEnd);
  EXPECT_THROW(result->take(), CancellationError);
}

TEST(Task, CancelledTaskDoesNotStartACallback) {
  int started = 0;
  // A lambda coroutine reads its captures from the closure object, not from its own frame, so the
  // closure must outlive the task. Keeping it in a named local does that; a temporary would be
  // gone once the task suspends.
  auto body = [&]() -> Task<int> {
    co_return co_await awaitCallback<int>([&](std::shared_ptr<AsyncCallGate<int>> gate) {
      ++started;
      gate->resume(Outcome<int>::success(1));
    });
  };
  auto state = CancellationState::make();
  // Cancelled before start(), so the task meets the cancellation at its first wait. The completion
  // still gets an outcome, but the operation is never begun.
  state->cancel();
  std::optional<Outcome<int>> result;
  body().start([&](Outcome<int> o) { result = o; }, state);
  test::runFor(20ms);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(started, 0);
  EXPECT_THROW(result->take(), CancellationError);
}

TEST(Task, CleanUpCallStartsEvenWhenCancelled) {
  int started = 0;
  auto body = [&]() -> Task<int> {
    co_return co_await awaitCallback<int>(
        [&](std::shared_ptr<AsyncCallGate<int>> gate) {
          ++started;
          gate->resume(Outcome<int>::success(1));
        },
        /*startWhenCancelled=*/true);
  };
  auto state = CancellationState::make();
  state->cancel();
  std::optional<Outcome<int>> result;
  body().start([&](Outcome<int> o) { result = o; }, state);
  test::runFor(20ms);
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(started, 1);
  EXPECT_THROW(result->take(), CancellationError);  // the cancellation arrived first
}

TEST(Task, CompletionFromAnotherThreadResumesOnTheMainThread) {
  const auto mainThread = std::this_thread::get_id();
  auto body = [&]() -> Task<std::thread::id> {
    // The thread holds its own copy of the shared pointer, which keeps the gate alive after this
    // callback has returned.
    co_await awaitCallback<int>([](std::shared_ptr<AsyncCallGate<int>> gate) {
      std::thread([gate] { gate->resume(Outcome<int>::success(5)); }).detach();
    });
    // Read after the wait, so this is the thread the body continues on, not the one that called
    // resume().
    co_return std::this_thread::get_id();
  };
  auto outcome = test::runUntilDone(body());
  ASSERT_TRUE(outcome.has_value());
  EXPECT_EQ(outcome->take(), mainThread);
}

TEST(Task, WorkerResultIsAwaitedEvenAfterCancellation) {
  std::atomic<bool> sawCancellation{false};
  auto body = [&]() -> Task<int> {
    // Cancellation is cooperative here: the worker spins until it sees the flag, then still
    // returns a value. That value is the outcome, unlike with awaitCallback() above, where a
    // cancelled task ends in CancellationError although its callback succeeded.
    co_return co_await runOnWorker<int>([&](const CancellationState& state) {
      while (!state.isCancelled()) std::this_thread::sleep_for(1ms);
      sawCancellation = true;
      return 42;
    });
  };
  std::optional<Outcome<int>> result;
  auto cancellation = body().start([&](Outcome<int> o) { result = o; });
  test::runFor(20ms);
  // Without a cancellation the worker cannot leave its loop, so a result at this point would mean
  // that the task did not wait for it.
  EXPECT_FALSE(result.has_value());
  cancellation->cancel();
  const auto started = std::chrono::steady_clock::now();
  while (!result && std::chrono::steady_clock::now() - started < 2s) test::runFor(5ms);
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(sawCancellation);
  EXPECT_EQ(result->take(), 42);
}

// An exception that reaches the main loop never ends the process: a task's own failure reaches
// whoever waits for it, and what has nobody to go to is logged while the loop goes on.
TEST(Task, ExceptionsAtTheMainLoopBoundaryAreReportedNotFatal) {
  struct Case {
    const char* name;
    std::function<Task<int>()> body;
    bool completionThrows;
    const char* expectedError;  // the outcome's error text, or null for a value
    const char* expectedLog;    // a text of the logged line, or null for none
  };
  const Case cases[] = {
      {"task throws after a main-loop hop", [] { return failing(); }, false, "boom", nullptr},
      {"operation throws while starting",
       []() -> Task<int> {
         std::function<void(std::shared_ptr<AsyncCallGate<int>>)> start =
             [](std::shared_ptr<AsyncCallGate<int>>) { throw std::runtime_error("no start"); };
         // Built before the sleep but awaited after it, so the exception from the start function
         // arises while the main loop is resuming the task, not inside the test's call of start().
         auto waiting = awaitCallback<int>(std::move(start));
         co_await sleepFor(1ms);
         co_return co_await waiting;
       },
       false, "no start", nullptr},
      {"completion throws after a main-loop hop", [] { return addLater(1, 2); }, true, nullptr,
       "detached task completion"},
      {"completion of a failed task throws", [] { return failing(); }, true, "boom",
       "detached task completion"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::LogRecorder log;
    std::optional<Outcome<int>> result;
    (void)c.body().start([&](Outcome<int> outcome) {
      // Stored before the throw, so the outcome can be checked even when the completion itself
      // fails.
      result = std::move(outcome);
      if (c.completionThrows) throw std::runtime_error("completion failed");
    });
    const auto started = std::chrono::steady_clock::now();
    while (!result && std::chrono::steady_clock::now() - started < 2s) test::runFor(5ms);
    ASSERT_TRUE(result.has_value());
    if (c.expectedError) {
      try {
        result->take();
        ADD_FAILURE() << "expected an error";
      } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), c.expectedError);
      }
    } else {
      EXPECT_EQ(result->take(), 3);
    }
    // Checked both ways: a throwing completion must be logged, and a task's own failure, which the
    // completion received, must not be.
    EXPECT_EQ(log.contains("completion failed"), c.expectedLog != nullptr);
    if (c.expectedLog) EXPECT_TRUE(log.contains(c.expectedLog));
    // The main loop still runs tasks afterwards.
    auto after = test::runUntilDone(addLater(2, 2));
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->take(), 4);
  }
}

TEST(Task, PostedWorkThatThrowsIsLoggedAndTheLoopGoesOn) {
  test::LogRecorder log;
  bool laterWorkRan = false;
  // Posted ahead of the harmless work, so that the flag shows the loop got past the exception.
  postToMainContext([] { throw std::logic_error("posted work failed"); });
  postToMainContext([&] { laterWorkRan = true; });
  test::runFor(20ms);
  EXPECT_TRUE(laterWorkRan);
  EXPECT_TRUE(log.contains("posted work failed"));
}

// The gate's own rules: the first outcome wins, early outcomes wait for the waiting side.
TEST(AsyncCallGate, FirstOutcomeWinsWhateverTheOrder) {
  struct Case {
    bool outcomeBeforeInstall;
    int expected;
  };
  for (const Case c : {Case{true, 1}, Case{false, 1}}) {
    AsyncCallGate<int> gate;
    std::vector<int> delivered;
    if (c.outcomeBeforeInstall) {
      gate.resume(Outcome<int>::success(1));
      gate.resume(Outcome<int>::success(2));
      // The outcome 1 has been waiting in the gate and 2 was dropped. No main loop runs in this
      // test, so the gate must call the function within install() here, and within resume() in the
      // other branch.
      gate.install([&](Outcome<int> o) { delivered.push_back(o.take()); });
    } else {
      gate.install([&](Outcome<int> o) { delivered.push_back(o.take()); });
      gate.resume(Outcome<int>::success(1));
      gate.resume(Outcome<int>::success(2));
    }
    // Arrives after delivery in both cases and must be dropped, leaving one entry.
    gate.resume(Outcome<int>::success(3));
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0], c.expected);
    EXPECT_TRUE(gate.isCompleted());
  }
}

TEST(AsyncCallGate, ConcurrentOutcomesResumeExactlyOnce) {
  for (int round = 0; round < 200; ++round) {
    AsyncCallGate<int> gate;
    std::atomic<int> resumptions{0};
    // Runs on whichever thread wins the race, hence the atomic counter.
    gate.install([&](Outcome<int>) { ++resumptions; });
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
      threads.emplace_back([&gate, i] { gate.resume(Outcome<int>::success(i)); });
    }
    // Once joined, every resume() has returned, so the count is final and the gate can go out of
    // scope.
    for (auto& t : threads) t.join();
    EXPECT_EQ(resumptions.load(), 1);
  }
}

}  // namespace
}  // namespace kvn
