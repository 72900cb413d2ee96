#pragma once

#include <exception>
#include <functional>
#include <optional>
#include <string_view>

#include "KVNCore/Library/LibraryStore.hpp"
#include "KVNCore/Records/ItemMetadata.hpp"

namespace kvn {

// One change of one item's record, made on a fresh load from the store and saved back, followed
// by a fresh read of what was saved for the view model to put in place of its copy. It calls the
// store only, so it runs on the library's edit worker; the view model turns the result into its
// messages on the main thread.
class LibraryItemEdit {
 public:
  enum class Status {
    // The record could not be read; nothing was saved.
    notLoaded,
    // The change found nothing to do; nothing was saved.
    unchanged,
    saved,
    // The record was read and changed, but the save failed; the stored record is as it was.
    saveFailed,
  };

  struct Result {
    Status status = Status::notLoaded;
    // The failure of `notLoaded` and `saveFailed`.
    std::exception_ptr error;
    // The record as the store reads it after a save; none when nothing was saved or it can no
    // longer be read.
    std::optional<ItemMetadata> record;
  };

  // Changes the record in place; false when there is nothing to save.
  using Change = std::function<bool(ItemMetadata&)>;

  // Loads the item, applies `change` and saves it when the change asks to.
  static Result apply(const LibraryStore& store, std::string_view id, const Change& change);

  // Runs a store operation that changes one item and returns its record, and reads the record
  // back afterwards; a failure of the operation is `saveFailed`.
  static Result run(const LibraryStore& store, std::string_view id,
                    const std::function<void()>& operation);

  // The item's record read again, or none when it cannot be read.
  static std::optional<ItemMetadata> reread(const LibraryStore& store, std::string_view id);
};

}  // namespace kvn
