/*
 * Updates an item's stored record after a capture: one function clears its waiting marks through
 * LibraryItemEdit, the other deletes surplus generations through the store. Neither keeps state
 * between calls. In the second, failed loads and deletions show only as a lower count.
 */
#include "KavennaApp/Library/CaptureBookkeeping.hpp"

#include <string>
#include <vector>

#include "KVNCore/Library/GenerationPrunePolicy.hpp"
#include "KVNCore/Schedule/CaptureReminderPolicy.hpp"

namespace kvn::CaptureBookkeeping {

LibraryItemEdit::Result clearCaptureWaiting(const LibraryStore& store, std::string_view id) {
  LibraryItemEdit::Result result = LibraryItemEdit::apply(store, id, [](ItemMetadata& item) {
    bool changed = false;
    if (item.schedule &&
        CaptureReminderPolicy::shouldClearReminder(/*captureSucceeded=*/true, item.schedule)) {
      item.schedule->reminderDueAt.reset();
      changed = true;
    }
    if (item.captureWaitingAt) {
      item.captureWaitingAt.reset();
      changed = true;
    }
    // True when either field was cleared, which is what asks for a save.
    return changed;
  });
  if (result.status == LibraryItemEdit::Status::saveFailed) {
    result.record = LibraryItemEdit::reread(store, id);
  }
  return result;
}

std::int64_t pruneGenerations(const LibraryStore& store, std::string_view id, std::int64_t keep) {
  if (keep <= 0) return 0;
  std::vector<std::string> paths;
  try {
    paths = GenerationPrunePolicy::pathsToDelete(store.loadItem(id).captures, keep);
  } catch (const std::exception&) {
    return 0;
  }
  std::int64_t deleted = 0;
  for (const std::string& path : paths) {
    try {
      store.deleteGeneration(id, path);
      // Counted only after the deletion returned, so with three paths and one failing the result
      // is 2.
      ++deleted;
    } catch (const std::exception&) {
      // The other generations are still deleted; the next capture tries this one again.
    }
  }
  return deleted;
}

}  // namespace kvn::CaptureBookkeeping
