#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "KVNCore/Library/LibraryStore.hpp"
#include "KVNCore/Records/ItemMetadata.hpp"
#include "KVNCore/Records/ScheduleInfo.hpp"
#include "KVNPlatform/Base/Date.hpp"
#include "KavennaApp/Library/LibraryItemEdit.hpp"

namespace kvn {

// The reminder runner's check of one item: whether an occurrence of its capture reminder has
// come due, and the schedule to store. The decision is a pure function of the stored schedule
// and the time; the check of an item calls the store only, so it runs on the library's edit
// worker.
namespace ReminderDueCheck {

// What one schedule's check decided.
struct Decision {
  // The schedule to store; none when nothing changed (also for a rule that does not parse or is
  // no allowed reminder, which is left as it is).
  std::optional<ScheduleInfo> schedule;
  // The check marked the schedule due now, for the occurrence `scheduledFor`.
  bool markedDue = false;
  std::optional<Date> scheduledFor;
  // The schedule was waiting already before the check: marking it again counts for nothing.
  bool wasWaiting = false;
};

// The check at `now`: a due occurrence since the schedule's last run (or since its stored next
// run, when it never ran) makes it waiting for the newest such occurrence, with the earlier ones
// recorded as missed; otherwise only the next run is brought up to date. The rule is read in the
// schedule's zone, or in the current zone when the zone is unknown.
Decision decide(const ScheduleInfo& schedule, Date now);

// One item's check, loaded from the store and saved when the decision changed the schedule.
struct ItemOutcome {
  std::string id;
  // notLoaded when the record could not be read; unchanged when it has no schedule or the
  // schedule needed no change; saved; or saveFailed, with the save's error.
  LibraryItemEdit::Status status = LibraryItemEdit::Status::notLoaded;
  std::exception_ptr error;
  // The record as stored after a save.
  std::optional<ItemMetadata> record;
  // The item was marked due by this check and saved, and was not waiting before: it counts as
  // newly waiting.
  bool newlyDue = false;
  // The occurrence a saved mark is waiting for.
  std::optional<Date> markedFor;
};

ItemOutcome check(const LibraryStore& store, std::string_view id, Date now);

}  // namespace ReminderDueCheck

}  // namespace kvn
