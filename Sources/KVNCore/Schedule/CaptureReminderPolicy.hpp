#pragma once

#include <optional>

#include "KVNCore/Records/ScheduleInfo.hpp"

namespace kvn {

// Whether a finished capture ends the item's waiting reminder. Pure; safe on any thread.
namespace CaptureReminderPolicy {

// True exactly when the capture succeeded and the schedule is present with a waiting reminder
// (`reminderDueAt`). A failed capture leaves the reminder waiting.
bool shouldClearReminder(bool captureSucceeded, const std::optional<ScheduleInfo>& schedule);

}  // namespace CaptureReminderPolicy

}  // namespace kvn
