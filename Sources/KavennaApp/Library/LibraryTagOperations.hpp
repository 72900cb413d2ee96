#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "KVNCore/Library/LibraryStore.hpp"
#include "KavennaApp/Library/LibraryItemList.hpp"

namespace kvn {

// The edits of a tag across the whole library. Each looks for candidates in the loaded items,
// then edits every candidate from a fresh load of its record and saves it; one item's failure
// never stops the others. They call the store only, so they may run on a worker thread while
// nothing else writes the library.
namespace LibraryTagOperations {

struct Outcome {
  // Items that could not be read or saved.
  std::int64_t failures = 0;
  // Items saved with a change.
  std::int64_t changed = 0;
};

// Gives every loaded item that carries a tag named `oldName` one tag named `newName` instead of
// all its tags of either name, at the end of its tags; the new tag is manual when any of them
// was, else of the origin of the first. An item whose record no longer has `oldName` is passed
// over. `newName` is used as given.
Outcome renameTag(const LibraryStore& store, const std::vector<LibraryItem>& items,
                  const std::string& oldName, const std::string& newName);

// Removes every tag named exactly `name`, whatever its origin, from every loaded item that
// carries one.
Outcome removeTagEverywhere(const LibraryStore& store, const std::vector<LibraryItem>& items,
                            const std::string& name);

// Removes the tags an older automatic tagging wrote (origin auto-rule) from every loaded item
// that carries one; manual tags and tags of an unknown origin stay. An item whose record cannot
// be read is passed over without being counted, so that the next start tries it again.
Outcome stripLegacyAutoTags(const LibraryStore& store, const std::vector<LibraryItem>& items);

}  // namespace LibraryTagOperations

}  // namespace kvn
