/*
 * Clears both dates together, because CaptureWaitingOrder falls back to the reminder date once
 * captureWaitingAt is gone.
 */
#include "KVNCore/Library/CaptureWaitingDismissalPolicy.hpp"

namespace kvn::CaptureWaitingDismissalPolicy {

std::optional<ItemMetadata> dismissingCurrentWait(const ItemMetadata& item) {
  const bool reminderDue = item.schedule && item.schedule->reminderDueAt;
  // A schedule without a due reminder does not count as waiting.
  if (!item.captureWaitingAt && !reminderDue) return std::nullopt;
  ItemMetadata copy = item;
  copy.captureWaitingAt = std::nullopt;
  if (copy.schedule) copy.schedule->reminderDueAt = std::nullopt;
  return copy;
}

}  // namespace kvn::CaptureWaitingDismissalPolicy
