#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "KVNCore/Library/LibraryStore.hpp"
#include "KavennaApp/Library/LibraryItemList.hpp"
#include "KavennaApp/SiteDifferences/SiteDiffPair.hpp"

namespace kvn {

// The pages of one site that the difference list compares, chosen from the loaded items.
struct SiteDiffSelection {
  // One pair per page with two comparable captures whose image files the store can name, in
  // the order of the items.
  std::vector<SiteDiffPair> pairs;
  // The site's pages left out: fewer than two comparable captures, or an image path the store
  // refuses to resolve inside the item's folder.
  std::int64_t skippedCount = 0;

  // The pages of `items` whose URL host, lower-cased, equals `domain` exactly (a subdomain is
  // another site); the two latest comparable generations of each, the next-to-last as the
  // older one. Items without a parsable URL or host are not the site's and are not counted.
  // Reads no file; the store only resolves paths.
  static SiteDiffSelection of(const std::vector<LibraryItem>& items, std::string_view domain,
                              const LibraryStore& store);
};

}  // namespace kvn
