/*
 * Deletes items one by one through the store and tallies the results. Each id has its own try
 * block, so an exception is recorded and the loop goes on; the ids in `trashRefused` can then be
 * passed to deletePermanently.
 */
#include "KavennaApp/Library/LibraryItemDeletion.hpp"

#include "KVNCore/Library/LibraryStoreError.hpp"

namespace kvn::LibraryItemDeletion {

namespace {

// A move not yet flushed raises two counters: one flushed and one unflushed move give trashed 2
// and trashedNotYetFlushed 1.
void count(Outcome& outcome, LibraryStore::DeleteOutcome deleted) {
  if (deleted == LibraryStore::DeleteOutcome::permanentlyDeleted) {
    ++outcome.permanentlyDeleted;
    return;
  }
  ++outcome.trashed;
  if (deleted == LibraryStore::DeleteOutcome::movedToTrashNotYetFlushed) {
    ++outcome.trashedNotYetFlushed;
  }
}

}  // namespace

Outcome moveToTrash(const LibraryStore& store, const std::vector<std::string>& ids) {
  Outcome outcome;
  for (const std::string& id : ids) {
    try {
      count(outcome, store.deleteItem(id));
    } catch (const LibraryStoreError& error) {
      // A refusal is kept apart from the failures: it raises no count and leaves `lastError`
      // alone.
      if (error.errorCase() == LibraryStoreError::Case::trashRefused) {
        outcome.trashRefused.push_back(id);
      } else {
        ++outcome.failures;
        outcome.lastError = std::current_exception();
      }
    } catch (...) {
      ++outcome.failures;
      outcome.lastError = std::current_exception();
    }
  }
  return outcome;
}

Outcome deletePermanently(const LibraryStore& store, const std::vector<std::string>& ids) {
  Outcome outcome;
  for (const std::string& id : ids) {
    try {
      count(outcome, store.deleteItemPermanently(id));
    } catch (...) {
      ++outcome.failures;
      outcome.lastError = std::current_exception();
    }
  }
  return outcome;
}

}  // namespace kvn::LibraryItemDeletion
