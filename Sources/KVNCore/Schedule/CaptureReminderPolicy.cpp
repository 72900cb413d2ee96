/*
 * Joins the capture outcome with the stored schedule, testing that a schedule exists before
 * reading its field.
 */
#include "KVNCore/Schedule/CaptureReminderPolicy.hpp"

namespace kvn::CaptureReminderPolicy {

bool shouldClearReminder(bool captureSucceeded, const std::optional<ScheduleInfo>& schedule) {
  return captureSucceeded && schedule && schedule->reminderDueAt.has_value();
}

}  // namespace kvn::CaptureReminderPolicy
