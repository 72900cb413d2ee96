#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "KVNCore/Library/LibraryStore.hpp"

namespace kvn {

// Deleting items: first to the Trash, and, only for the items the Trash refused and only after
// the user agreed that it cannot be undone, for good. One item's failure never stops the others.
// They call the store only, so they run on the library's edit worker.
namespace LibraryItemDeletion {

struct Outcome {
  // Items moved to the Trash (or already gone).
  std::int64_t trashed = 0;
  // Of those, the items whose move could not be flushed: in the Trash, but a power cut may
  // still put them back in the library.
  std::int64_t trashedNotYetFlushed = 0;
  // Items removed for good.
  std::int64_t permanentlyDeleted = 0;
  // Items the Trash refused, in the order given; nothing of them was deleted.
  std::vector<std::string> trashRefused;
  // Items that could not be deleted for any other reason, and the last such failure.
  std::int64_t failures = 0;
  std::exception_ptr lastError;
};

// Moves each item's folder to the Trash.
Outcome moveToTrash(const LibraryStore& store, const std::vector<std::string>& ids);

// Removes each item's folder for good.
Outcome deletePermanently(const LibraryStore& store, const std::vector<std::string>& ids);

}  // namespace LibraryItemDeletion

}  // namespace kvn
