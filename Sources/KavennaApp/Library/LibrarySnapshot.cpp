/*
 * Builds immutable snapshots in which one position names the same item in the item list, the
 * facts, the folder facts and the search index. A full build fills plain arrays in parallel, then
 * cuts the facts into shared parts on the calling thread. A one-item replacement copies the
 * containers, swaps the entries at that position and leaves the source snapshot untouched for its
 * readers.
 */
#include "KavennaApp/Library/LibrarySnapshot.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <thread>

#include "KVNCore/URL/URLHostKey.hpp"
#include "KavennaApp/Library/CardImageResolver.hpp"

namespace kvn {

namespace {

// Calls `work(i)` for every i below `count`, spread over `workerCount` threads (the calling
// one among them). Each i is handed out once; calls for different i may run at the same time.
void forEachPosition(std::size_t count, unsigned workerCount,
                     const std::function<void(std::size_t)>& work) {
  // The shared counter hands out the positions, so a slow item holds up one thread while the
  // others go on. Each thread stops at the first value it draws that is not below `count`.
  std::atomic<std::size_t> next{0};
  const auto run = [&] {
    for (std::size_t i = next++; i < count; i = next++) work(i);
  };
  // Declared after `next` and `run`, so it is destroyed first: the jthreads join on destruction
  // while the counter they use still exists, and the function returns only when the work is done.
  std::vector<std::jthread> helpers;
  // The calling thread takes one share, hence the minus one. With 8 workers and 3 items this gives
  // 2 helpers; with no items, or a worker count of 0, it gives none.
  const std::size_t helperCount =
      std::min<std::size_t>(std::max(1u, workerCount), std::max<std::size_t>(count, 1)) - 1;
  for (std::size_t i = 0; i < helperCount; ++i) helpers.emplace_back(run);
  run();
}

}  // namespace

// The list is empty but not null, since size() and item() dereference it unchecked.
LibrarySnapshot::LibrarySnapshot()
    : items_(std::make_shared<const std::vector<LibraryItem>>()) {}

LibrarySnapshot::LibrarySnapshot(LibraryItemList items, FactParts factParts,
                                 std::vector<SmartFolder::ItemFacts> folderFacts,
                                 LibrarySearchIndex searchIndex)
    : items_(std::move(items)),
      factParts_(std::move(factParts)),
      folderFacts_(std::move(folderFacts)),
      searchIndex_(std::move(searchIndex)) {}

LibrarySnapshot::ItemFacts LibrarySnapshot::factsOf(const ItemMetadata& item) {
  return ItemFacts{
      .host = URLHostKey::fromURLString(item.url),
      .siteCandidate = {.topPageRank = SiteRepresentativePolicy::topPageRank(item.url),
                        .captureTime = SiteRepresentativePolicy::captureTime(item)},
  };
}

std::shared_ptr<const LibrarySnapshot> LibrarySnapshot::prepare(std::vector<ItemMetadata> items,
                                                                unsigned workerCount,
                                                                const LibraryStore* store) {
  const std::size_t count = items.size();
  // Sized up front so that each call writes only its own slot and no vector grows while threads
  // write to it; no lock is needed.
  std::vector<LibraryItem> shared(count);
  std::vector<ItemFacts> facts(count);
  std::vector<SmartFolder::ItemFacts> folderFacts(count);
  std::vector<LibrarySearchIndex::PreparedEntry> entries(count);
  std::optional<CardImageResolver> cardImages;
  if (store) cardImages.emplace(*store);
  forEachPosition(count, workerCount, [&](std::size_t i) {
    // The record is moved out of `items[i]`, so the steps below must read `*item`.
    auto item = std::make_shared<const ItemMetadata>(std::move(items[i]));
    facts[i] = factsOf(*item);
    folderFacts[i] = SmartFolder::ItemFacts::of(*item);
    if (cardImages) facts[i].cardImages = cardImages->resolve(*item);
    entries[i] = LibrarySearchIndex::prepare(*item);
    // Last, because the move leaves `item` null.
    shared[i] = std::move(item);
  });
  FactParts parts;
  // Rounds up: 600 items give (600 + 255) / 256 = 3 parts, of 256, 256 and 88 items.
  parts.reserve((count + factsPerPart - 1) / factsPerPart);
  for (std::size_t start = 0; start < count; start += factsPerPart) {
    const std::size_t end = std::min(count, start + factsPerPart);
    parts.push_back(std::make_shared<const std::vector<ItemFacts>>(
        std::make_move_iterator(facts.begin() + static_cast<std::ptrdiff_t>(start)),
        std::make_move_iterator(facts.begin() + static_cast<std::ptrdiff_t>(end))));
  }
  // The constructor is private, which rules out std::make_shared here.
  return std::shared_ptr<const LibrarySnapshot>(new LibrarySnapshot(
      std::make_shared<const std::vector<LibraryItem>>(std::move(shared)), std::move(parts),
      std::move(folderFacts), LibrarySearchIndex(std::move(entries))));
}

std::shared_ptr<const LibrarySnapshot> LibrarySnapshot::replacing(
    std::size_t position, ItemMetadata item, CardImagePaths cardImages) const {
  // Copies the pointers, not the records, so the other items stay shared with this snapshot.
  auto list = std::make_shared<std::vector<LibraryItem>>(*items_);
  FactParts parts = factParts_;
  std::vector<SmartFolder::ItemFacts> folderFacts = folderFacts_;
  LibrarySearchIndex searchIndex = searchIndex_;
  // Position 600 is entry 88 of part 2. Only that part is cloned, as the old one may be in use by
  // other snapshots; the position must be below size(), which is not checked.
  auto part = std::make_shared<std::vector<ItemFacts>>(*parts[position / factsPerPart]);
  ItemFacts& facts = (*part)[position % factsPerPart];
  facts = factsOf(item);
  // Must follow the assignment above, which leaves the card images empty.
  facts.cardImages = std::move(cardImages);
  parts[position / factsPerPart] = std::move(part);
  folderFacts[position] = SmartFolder::ItemFacts::of(item);
  // Like the folder facts, this reads `item` before the next line moves it into the list.
  searchIndex.update(position, LibrarySearchIndex::prepare(item));
  (*list)[position] = std::make_shared<const ItemMetadata>(std::move(item));
  return std::shared_ptr<const LibrarySnapshot>(
      new LibrarySnapshot(std::move(list), std::move(parts), std::move(folderFacts),
                          std::move(searchIndex)));
}

}  // namespace kvn
