#pragma once

#include <string>

#include "KVNCore/Records/ScheduleInfo.hpp"

namespace kvn {

// An item's reminder in a few words, in the display language: "撮影待ち" for a due reminder,
// else "撮影リマインダーあり", with the next run's date and time after it when there is one.
// Shown by the item cards and the item detail.
std::string reminderSummary(const ScheduleInfo& schedule);

}  // namespace kvn
