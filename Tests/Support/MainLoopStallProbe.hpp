#pragma once

#include <glib.h>

#include <algorithm>
#include <chrono>

namespace kvn::test {

// The longest gap between two ticks of a GLib timeout on the default main context while the
// main loop runs: how long the loop was kept from its other work. Main thread only.
class MainLoopStallProbe {
 public:
  explicit MainLoopStallProbe(std::chrono::milliseconds period) {
    last_ = Clock::now();
    source_ = g_timeout_add(
        static_cast<guint>(period.count()),
        +[](gpointer data) -> gboolean {
          auto* probe = static_cast<MainLoopStallProbe*>(data);
          const auto now = Clock::now();
          probe->longest_ =
              std::max(probe->longest_,
                       std::chrono::duration<double, std::milli>(now - probe->last_).count());
          probe->last_ = now;
          return G_SOURCE_CONTINUE;
        },
        this);
  }
  ~MainLoopStallProbe() { g_source_remove(source_); }
  MainLoopStallProbe(const MainLoopStallProbe&) = delete;
  MainLoopStallProbe& operator=(const MainLoopStallProbe&) = delete;

  double longestMilliseconds() const { return longest_; }
  void reset() {
    last_ = Clock::now();
    longest_ = 0;
  }

 private:
  using Clock = std::chrono::steady_clock;
  guint source_ = 0;
  Clock::time_point last_;
  double longest_ = 0;
};

}  // namespace kvn::test
