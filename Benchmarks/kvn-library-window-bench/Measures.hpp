/*
 * Supplies a clock that never runs backwards and turns time spans and byte counts into fractional
 * figures: 1572864 bytes give 1.5.
 */
#pragma once

#include <chrono>
#include <cstdint>

namespace kvn::bench {

using Clock = std::chrono::steady_clock;

inline double millisecondsBetween(Clock::time_point start, Clock::time_point end) {
  return std::chrono::duration<double, std::milli>(end - start).count();
}

inline double megabytes(std::int64_t bytes) {
  return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

}  // namespace kvn::bench
