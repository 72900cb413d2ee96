/*
 * Builds the reminder text from two stored dates: the due date picks the wording, and a next run,
 * when present, is appended to it.
 */
#include "KavennaApp/Library/ReminderSummary.hpp"

#include "KVNLocalization/Formats/UserFacingDateFormat.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"

namespace kvn {

std::string reminderSummary(const ScheduleInfo& schedule) {
  const std::string base =
      KVNLocalization::text(schedule.reminderDueAt ? "撮影待ち" : "撮影リマインダーあり");
  if (!schedule.nextRun) return base;
  return KVNLocalization::text(
      "%@（次回: %@）", {base, UserFacingDateFormat::dateTimeFormatter().string(*schedule.nextRun)});
}

}  // namespace kvn
