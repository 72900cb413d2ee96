/*
 * Counts the processors in the calling thread's affinity mask, with the machine's count as the
 * fallback.
 */
#include "KVNPlatform/Tasks/ProcessorCount.hpp"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace kvn::ProcessorCount {

unsigned available() {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof(mask), &mask) == 0) {
    const int count = CPU_COUNT(&mask);
    if (count > 0) return static_cast<unsigned>(count);
  }
  // hardware_concurrency() may return 0 when the count is unknown; that becomes 1.
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace kvn::ProcessorCount
