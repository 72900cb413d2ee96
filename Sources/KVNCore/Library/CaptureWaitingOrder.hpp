#pragma once

#include <cstddef>
#include <vector>

#include "KVNPlatform/Base/Date.hpp"
#include "KVNCore/Records/ItemMetadata.hpp"

namespace kvn {

// The order of the capture-waiting list: the oldest wait first. Pure functions, safe on any
// thread; the library view model filters its items with `isCaptureWaiting` before ordering them.
namespace CaptureWaitingOrder {

// When the item started waiting: its `captureWaitingAt` when set, else its schedule's
// `reminderDueAt` when set, else the capture date of its summary.
Date waitingDate(const ItemMetadata& item);

// The same records, stably sorted by waiting date, then by id (canonically normalised, compared
// by Unicode scalar values). Items equal in both keep their input order.
std::vector<ItemMetadata> ordered(std::vector<ItemMetadata> items);

// The same order as positions into `items`, for callers that keep their records elsewhere and
// must not copy them; no pointer may be null.
std::vector<std::size_t> orderedPositions(const std::vector<const ItemMetadata*>& items);

}  // namespace CaptureWaitingOrder

}  // namespace kvn
