#pragma once

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>

namespace kvn::test {

// The longest gap between two ticks of a GLib timeout on the default main context while the
// main loop runs: how long the loop was kept from its other work, and how many gaps were longer
// than `countedGap`. At G_PRIORITY_HIGH the tick goes before the toolkit's layout and drawing
// and before every default-priority source, so a gap is the loop's own, not a queue behind
// other ready work. On a crowded machine part of a gap is time the thread waited for a
// processor; the longest busy stretch is the most processor time the thread spent between two
// ticks, the part that was the program's own work. Main thread only.
class MainLoopStallProbe {
 public:
  explicit MainLoopStallProbe(std::chrono::milliseconds period, int priority = G_PRIORITY_DEFAULT,
                              std::chrono::milliseconds countedGap = std::chrono::milliseconds(50))
      : countedGap_(static_cast<double>(countedGap.count())) {
    last_ = Clock::now();
    lastBusy_ = threadMilliseconds();
    source_ = g_timeout_add_full(
        priority, static_cast<guint>(period.count()),
        +[](gpointer data) -> gboolean {
          auto* probe = static_cast<MainLoopStallProbe*>(data);
          const auto now = Clock::now();
          const double gap = std::chrono::duration<double, std::milli>(now - probe->last_).count();
          probe->longest_ = std::max(probe->longest_, gap);
          if (gap > probe->countedGap_) ++probe->countedGaps_;
          probe->last_ = now;
          const double busy = threadMilliseconds();
          probe->longestBusy_ = std::max(probe->longestBusy_, busy - probe->lastBusy_);
          probe->lastBusy_ = busy;
          return G_SOURCE_CONTINUE;
        },
        this, nullptr);
  }
  ~MainLoopStallProbe() { g_source_remove(source_); }
  MainLoopStallProbe(const MainLoopStallProbe&) = delete;
  MainLoopStallProbe& operator=(const MainLoopStallProbe&) = delete;

  double longestMilliseconds() const { return longest_; }
  double longestBusyMilliseconds() const { return longestBusy_; }
  // The gaps longer than the counted gap since the start or the last reset.
  std::int64_t countedGaps() const { return countedGaps_; }
  // The processor time of the calling thread.
  static double threadMilliseconds() {
    timespec time{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return static_cast<double>(time.tv_sec) * 1000 + static_cast<double>(time.tv_nsec) / 1e6;
  }

  void reset() {
    last_ = Clock::now();
    longest_ = 0;
    countedGaps_ = 0;
    lastBusy_ = threadMilliseconds();
    longestBusy_ = 0;
  }

 private:
  using Clock = std::chrono::steady_clock;

  guint source_ = 0;
  double countedGap_;
  Clock::time_point last_;
  double longest_ = 0;
  std::int64_t countedGaps_ = 0;
  double lastBusy_ = 0;
  double longestBusy_ = 0;
};

}  // namespace kvn::test
