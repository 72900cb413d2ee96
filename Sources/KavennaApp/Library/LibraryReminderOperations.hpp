#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "KVNCore/Library/LibraryStore.hpp"
#include "KVNCore/Records/ScheduleInfo.hpp"
#include "KVNCore/Schedule/CronSchedule.hpp"
#include "KVNPlatform/Base/Date.hpp"
#include "KavennaApp/Library/LibraryItemEdit.hpp"

namespace date {
class time_zone;
}

namespace kvn {

// Capture reminders of items: the check every rule passes before anything is written, the
// schedule every command writes, and the edits of one item and of many. The edits call the store
// only, so they run on the library's edit worker; one item's failure never stops the others.
namespace LibraryReminderOperations {

// The rule parsed and checked for a stored reminder: one minute and one hour, not both a day of
// the month and a weekday, and a run after `now` in `zone`. Throws CronScheduleError.
CronSchedule checkedRule(std::string_view rule, Date now, const date::time_zone* zone);

// A new schedule of a checked rule as of `now` in `zone`: no last run, no due reminder, the
// latest-only catch-up policy, and the given missed runs.
ScheduleInfo freshSchedule(const CronSchedule& rule, Date now, const date::time_zone* zone,
                           std::vector<Date> missedRuns);

// Gives the item a fresh schedule of the rule that keeps the missed runs of its earlier one.
// The capture-waiting mark stays as it was.
LibraryItemEdit::Result setSchedule(const LibraryStore& store, std::string_view id,
                                    const CronSchedule& rule, Date now,
                                    const date::time_zone* zone);

// Removes the item's schedule, saving also when it had none.
LibraryItemEdit::Result removeSchedule(const LibraryStore& store, std::string_view id);

struct Outcome {
  // Items whose change was saved.
  std::int64_t applied = 0;
  // Items that could not be read or saved, and the last such failure.
  std::int64_t failures = 0;
  std::exception_ptr lastError;
};

// setSchedule and removeSchedule for each id in turn.
Outcome setSchedules(const LibraryStore& store, const std::vector<std::string>& ids,
                     const CronSchedule& rule, Date now, const date::time_zone* zone);
Outcome removeSchedules(const LibraryStore& store, const std::vector<std::string>& ids);

}  // namespace LibraryReminderOperations

}  // namespace kvn
