#pragma once

#include <cstdint>
#include <functional>

namespace kvn {

// Another running copy of the application, found at launch: its process id and the call that
// brings its main window to the front (empty when it cannot be reached from here).
struct OtherRunningInstance {
  std::int32_t pid = 0;
  std::function<void()> activate;
};

}  // namespace kvn
