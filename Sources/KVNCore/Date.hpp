#pragma once

#include <chrono>

namespace kvn {

// A moment in time. Stored dates carry whole seconds; in memory a date may be finer.
using Date = std::chrono::system_clock::time_point;

}  // namespace kvn
