#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "KVNPlatform/Tasks/Task.hpp"
#include "Support/MainLoop.hpp"

namespace kvn {
namespace {

Task<std::size_t> measureOnWorker(std::shared_ptr<int> tracker) {
  // The work owns heap state (a long text and a shared pointer), so a second destruction of it
  // would free the same memory twice.
  std::function<std::size_t(const CancellationState&)> work =
      [text = std::string(500, 'x'), tracker](const CancellationState&) { return text.size(); };
  co_return co_await runOnWorker<std::size_t>(std::move(work));
}

TEST(RunOnWorker, WorkThatOwnsHeapStateIsReleasedExactlyOnce) {
  auto tracker = std::make_shared<int>(0);
  auto outcome = test::runUntilDone(measureOnWorker(tracker));
  ASSERT_TRUE(outcome);
  EXPECT_EQ(outcome->take(), 500u);
  // Only this test still holds the tracker: every copy the worker made was released.
  test::runFor(std::chrono::milliseconds(20));
  EXPECT_EQ(tracker.use_count(), 1);
}

}  // namespace
}  // namespace kvn
