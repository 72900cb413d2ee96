#include <gtest/gtest.h>

#include <sched.h>

#include <thread>
#include <vector>

#include "KVNPlatform/Tasks/ProcessorCount.hpp"

namespace kvn {
namespace {

// The processors the calling thread may run on now.
std::vector<int> allowedProcessors() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  std::vector<int> allowed;
  if (sched_getaffinity(0, sizeof(mask), &mask) != 0) return allowed;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &mask)) allowed.push_back(cpu);
  }
  return allowed;
}

TEST(ProcessorCount, CountsTheProcessorsOfTheAffinityMaskNotTheMachines) {
  const std::vector<int> allowed = allowedProcessors();
  ASSERT_FALSE(allowed.empty());
  EXPECT_EQ(ProcessorCount::available(), allowed.size());

  // A thread of its own is narrowed, as `taskset` narrows a whole process, so the test's own
  // threads keep every processor.
  for (std::size_t narrowed = 1; narrowed <= std::min<std::size_t>(2, allowed.size()); ++narrowed) {
    unsigned counted = 0;
    bool set = false;
    std::thread([&] {
      cpu_set_t mask;
      CPU_ZERO(&mask);
      for (std::size_t index = 0; index < narrowed; ++index) CPU_SET(allowed[index], &mask);
      set = sched_setaffinity(0, sizeof(mask), &mask) == 0;
      counted = ProcessorCount::available();
    }).join();
    ASSERT_TRUE(set) << "narrowed to " << narrowed;
    EXPECT_EQ(counted, narrowed);
  }
}

}  // namespace
}  // namespace kvn
