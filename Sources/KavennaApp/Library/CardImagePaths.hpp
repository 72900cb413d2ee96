#pragma once

#include <filesystem>
#include <optional>

#include "KVNCore/Library/LibraryStore.hpp"
#include "KVNCore/Records/ItemMetadata.hpp"

namespace kvn {

// The files an item's card shows: its picture (the card thumbnail when its file exists, else the
// PC image) and its favicon, each none when the record names none or the store refuses the name.
// Working them out reads the file system (the store's path checks and the thumbnail's presence),
// so they are worked out with the record, on the worker that read it, and a card only looks them
// up.
struct CardImagePaths {
  std::optional<std::filesystem::path> picture;
  std::optional<std::filesystem::path> favicon;

  bool operator==(const CardImagePaths&) const = default;

  // The paths of the record through the store's checks, with the thumbnail's presence on disk.
  // Calls the file system: workers only. Never throws.
  static CardImagePaths resolve(const LibraryStore& store, const ItemMetadata& item);

  // The paths of a record read on the main thread, worked out without calling the file system
  // from `known`, the paths resolved for an earlier record `before` of the same item (none when
  // there is none): a picture whose names (`capture.thumbPath`, `capture.pcPath`) and a favicon
  // whose name are unchanged keep the resolved answer. A changed name gives its file in the
  // item's folder under `itemsFolder` when the store's name rules accept it, and a named
  // thumbnail counts as present: the thumbnail writer names it only once its file is written.
  static CardImagePaths carriedOver(const std::filesystem::path& itemsFolder,
                                    const ItemMetadata& item, const ItemMetadata* before,
                                    const CardImagePaths* known);
};

}  // namespace kvn
