#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "KVNPlatform/Base/Date.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/Library/ReminderDueCheck.hpp"

namespace kvn {

// The capture reminders' runner: it checks every loaded item that has a reminder and marks the
// items whose reminder has come due as waiting for capture. It never captures anything itself;
// it tells the user through the notice slot and the notification callback.
//
// A pass takes the ids of the items with a reminder from the view model's items, then checks
// and saves each on the library's edit worker, behind the library's other edits; the results
// come back to the main thread, where the changed records replace the loaded copies and the
// newly waiting items are counted. The main loop never waits for the disk.
//
// Made, used and destroyed on the main thread; it must not outlive the view model. Nothing it
// scheduled runs after its destruction.
class ScheduleRunner {
 public:
  // Time between two timed passes.
  static constexpr std::chrono::minutes checkInterval{30};
  // A pass waits this long after a wake, so the network and the disks are back and the clock
  // has been set.
  static constexpr std::chrono::seconds wakeDelay{30};

  struct Services {
    LibraryViewModel& viewModel;
    // The one reading of the time of each pass.
    std::function<Date()> clock = [] { return kvn::now(); };
    // Runs a step once on the main loop after a delay; empty: a GLib timeout.
    LibraryViewModel::Timer timer = {};
    // Told, on the main thread, how many items a pass newly made waiting, when any did; called
    // before the notice is shown.
    std::function<void(std::int64_t)> notifyCaptureReminders = {};
  };

  explicit ScheduleRunner(Services services);
  ~ScheduleRunner();
  ScheduleRunner(const ScheduleRunner&) = delete;
  ScheduleRunner& operator=(const ScheduleRunner&) = delete;

  // A pass at once, then one every checkInterval. Later calls do nothing.
  void start();
  bool isStarted() const { return started_; }

  // The computer woke from sleep: a pass follows after wakeDelay. Ignored before start().
  void computerDidWake();

  // One pass over the items that have a reminder; its result is shown once the library's edit
  // worker has checked them.
  void checkDueSchedules();

  // A pass that changed more records than this reloads the library once instead of putting
  // each record in place, each of which copies the item list.
  static constexpr std::size_t maximumRecordsReplacedOneByOne = 64;

 private:
  void scheduleTimedCheck();
  // `records` are the saved records of the outcomes (moved out of them), with their cards'
  // files resolved on the worker when they are few enough to be put in place one by one.
  void finishPass(std::vector<ReminderDueCheck::ItemOutcome> outcomes,
                  std::vector<LibraryViewModel::RereadRecord> records);

  Services services_;
  bool started_ = false;
  // Shared with the steps queued on the main loop and the edit worker, which do nothing once
  // it is gone.
  std::shared_ptr<ScheduleRunner*> self_;
};

}  // namespace kvn
