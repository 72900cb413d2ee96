#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "KavennaApp/Library/LibraryViewModel.hpp"

namespace kvn::test {

// Holds the delayed steps of a view model or a reminder runner until the test runs them, so any
// delay passes at once.
struct FakeTimer {
  struct Step {
    std::chrono::milliseconds delay;
    std::function<void()> work;
  };
  std::vector<Step> steps;

  LibraryViewModel::Timer timer() {
    return [this](std::chrono::milliseconds delay, std::function<void()> work) {
      steps.push_back({delay, std::move(work)});
    };
  }
  // Runs the oldest step not yet run.
  void runNext() {
    ASSERT_FALSE(steps.empty());
    Step step = std::move(steps.front());
    steps.erase(steps.begin());
    step.work();
  }
  // Runs and removes the first step of that delay; false when there is none.
  bool runFirst(std::chrono::milliseconds delay) {
    for (auto step = steps.begin(); step != steps.end(); ++step) {
      if (step->delay != delay) continue;
      std::function<void()> work = std::move(step->work);
      steps.erase(step);
      work();
      return true;
    }
    return false;
  }
  // The steps waiting with that delay.
  std::size_t count(std::chrono::milliseconds delay) const {
    std::size_t found = 0;
    for (const Step& step : steps) found += step.delay == delay ? 1 : 0;
    return found;
  }
};

}  // namespace kvn::test
