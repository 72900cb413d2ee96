#pragma once

#include <cstdint>
#include <functional>

namespace kvn {

// Another copy of the application running in this desktop session, found at launch: its
// process id and the call that brings its main window to the front.
struct OtherRunningInstance {
  std::int32_t pid = 0;
  std::function<void()> activate;
};

}  // namespace kvn
