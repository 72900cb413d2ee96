#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "KVNCore/Library/LibrarySearchIndex.hpp"
#include "KVNCore/Library/LibraryStore.hpp"
#include "KVNCore/Library/SmartFolder.hpp"
#include "KVNCore/Records/ItemMetadata.hpp"
#include "KVNCore/Sites/SiteRepresentativePolicy.hpp"
#include "KavennaApp/Library/CardImagePaths.hpp"
#include "KavennaApp/Library/LibraryItemList.hpp"

namespace kvn {

// The loaded library as the view model holds it: the items, what the derived views and the cards
// read of each item that is costly to work out (its host, its site facts, its card images), and
// the search index over the same positions. Prepared once, off the main loop, when the library is loaded; a refresh of
// one item makes a new snapshot that shares everything else. Never changed once made, so any
// thread may read it.
class LibrarySnapshot {
 public:
  // What the derived views read of one item besides the record.
  struct ItemFacts {
    // The lower-cased host of the item's URL; none when it does not parse or has no host.
    std::optional<std::string> host;
    // The item's top-page rank and capture time, for the site rows.
    SiteRepresentativePolicy::Candidate siteCandidate;
    // The files its card shows; worked out with the record so that no card reads the disk.
    CardImagePaths cardImages;
  };

  // The empty library.
  LibrarySnapshot();

  // The snapshot of the items in their order, its facts and search texts prepared by
  // `workerCount` threads (the calling one among them). The card images are resolved through
  // `store`, which reads the file system and must allow calls from several threads; without a
  // store every item has none.
  static std::shared_ptr<const LibrarySnapshot> prepare(std::vector<ItemMetadata> items,
                                                        unsigned workerCount = 1,
                                                        const LibraryStore* store = nullptr);

  // The same snapshot with the item at `position` replaced by `item`, whose card shows
  // `cardImages`.
  std::shared_ptr<const LibrarySnapshot> replacing(std::size_t position, ItemMetadata item,
                                                   CardImagePaths cardImages) const;

  // The facts of the record, its card images left empty.
  static ItemFacts factsOf(const ItemMetadata& item);

  const LibraryItemList& items() const { return items_; }
  std::size_t size() const { return items_->size(); }
  const ItemMetadata& item(std::size_t position) const { return *(*items_)[position]; }
  const ItemFacts& facts(std::size_t position) const {
    return (*factParts_[position / factsPerPart])[position % factsPerPart];
  }
  // What the smart folders read of the item, in a list of its own that a pass over every item
  // reads straight through.
  const SmartFolder::ItemFacts& folderFacts(std::size_t position) const {
    return folderFacts_[position];
  }
  const LibrarySearchIndex& searchIndex() const { return searchIndex_; }

 private:
  // The facts are held in parts of this many items, which snapshots share: a refresh of one
  // item copies its part and not the facts of the whole library, whose paths and hosts are
  // tens of thousands of allocations in a large one.
  static constexpr std::size_t factsPerPart = 256;
  using FactParts = std::vector<std::shared_ptr<const std::vector<ItemFacts>>>;

  LibrarySnapshot(LibraryItemList items, FactParts factParts,
                  std::vector<SmartFolder::ItemFacts> folderFacts, LibrarySearchIndex searchIndex);

  LibraryItemList items_;
  FactParts factParts_;
  std::vector<SmartFolder::ItemFacts> folderFacts_;
  LibrarySearchIndex searchIndex_;
};

}  // namespace kvn
