/*
 * Wraps a store change to one item so that store exceptions come back as a status and an error.
 * Both apply and run end in reread, whose result reflects what the store holds and not the copy
 * that was edited.
 */
#include "KavennaApp/Library/LibraryItemEdit.hpp"

namespace kvn {

LibraryItemEdit::Result LibraryItemEdit::apply(const LibraryStore& store, std::string_view id,
                                               const Change& change) {
  ItemMetadata item;
  try {
    item = store.loadItem(id);
  } catch (...) {
    return Result{.status = Status::notLoaded, .error = std::current_exception(), .record = {}};
  }
  // Called outside both try blocks, so an exception thrown by the change itself reaches the
  // caller.
  if (!change(item)) return Result{.status = Status::unchanged, .error = {}, .record = {}};
  try {
    store.saveItem(item);
  } catch (...) {
    return Result{.status = Status::saveFailed, .error = std::current_exception(), .record = {}};
  }
  return Result{.status = Status::saved, .error = {}, .record = reread(store, id)};
}

LibraryItemEdit::Result LibraryItemEdit::run(const LibraryStore& store, std::string_view id,
                                             const std::function<void()>& operation) {
  try {
    operation();
  } catch (...) {
    return Result{.status = Status::saveFailed, .error = std::current_exception(), .record = {}};
  }
  return Result{.status = Status::saved, .error = {}, .record = reread(store, id)};
}

std::optional<ItemMetadata> LibraryItemEdit::reread(const LibraryStore& store,
                                                    std::string_view id) {
  // A failed read gives no record but leaves the status at `saved`, since the change is already
  // stored.
  try {
    return store.loadItem(id);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace kvn
