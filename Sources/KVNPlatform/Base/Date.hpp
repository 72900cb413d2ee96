#pragma once

#include <chrono>

namespace kvn {

// A moment in time, to the microsecond. Stored dates carry whole seconds. Microseconds rather
// than the system clock's nanoseconds, so that every date a file may hold (year 1 included, the
// "distant past" older versions wrote) fits.
using Date = std::chrono::sys_time<std::chrono::microseconds>;

// The current moment.
inline Date now() {
  return std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
}

}  // namespace kvn
