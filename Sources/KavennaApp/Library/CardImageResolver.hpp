#pragma once

#include "KVNCore/Library/LibraryStore.hpp"
#include "KVNCore/Records/ItemMetadata.hpp"
#include "KavennaApp/Library/CardImagePaths.hpp"

namespace kvn {

// Works out the card images of the many records of one load with the answers of
// CardImagePaths::resolve, but a few file-system calls per record instead of a full path
// resolution per name. The store accepts a file of an item when the items folder and the item's
// folder are real folders (or missing) inside the library and the file, its links resolved, lies
// in the item's folder. The items folder is checked once, here. An item folder or file that is
// no symbolic link lies inside its folder by its name alone, so one lstat of each settles it,
// and for the thumbnail also whether it exists. A link, an entry that cannot be looked at or an
// items folder that is no plain folder is handed to CardImagePaths::resolve. Calls the file
// system: workers only; one resolver may serve several threads at once.
class CardImageResolver {
 public:
  explicit CardImageResolver(const LibraryStore& store);

  CardImagePaths resolve(const ItemMetadata& item) const;

 private:
  const LibraryStore& store_;
  // The items folder is a real folder inside the library.
  bool itemsFolderIsPlain_ = false;
};

}  // namespace kvn
