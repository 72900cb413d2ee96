#pragma once

#include <optional>

#include "KVNCore/Records/ItemMetadata.hpp"

namespace kvn {

// Taking an item off the capture-waiting list without capturing it. Pure, safe on any thread;
// the library view model saves the returned copy and saves nothing when there is none.
namespace CaptureWaitingDismissalPolicy {

// A copy of the item with `captureWaitingAt` cleared and, when it has a schedule, the
// schedule's `reminderDueAt` cleared; every other field, the rest of the schedule included, is
// unchanged. None when the item waits for neither.
std::optional<ItemMetadata> dismissingCurrentWait(const ItemMetadata& item);

}  // namespace CaptureWaitingDismissalPolicy

}  // namespace kvn
