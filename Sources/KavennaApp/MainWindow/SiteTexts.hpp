#pragma once

#include <string>
#include <vector>

#include "KVNCore/Records/ItemMetadata.hpp"
#include "KavennaApp/Library/LibraryItemList.hpp"

namespace kvn {

// The texts of one site's pages that the site overview copies: their URLs or titles, one page a
// line, in the order of the site's URL hierarchy. Pure; main thread or any other.
namespace SiteTexts {

// The items whose URL has a host that, lower-cased, equals `domain` exactly (no folding of
// sub-domains; an item without a readable URL or host is left out), in hierarchy order.
std::vector<ItemMetadata> siteItemsSortedByHierarchy(const LibraryItemList& items,
                                                     const std::string& domain);
// The URLs of those items joined by single line feeds, without one at the end; empty when the
// site has no item.
std::string siteURLs(const LibraryItemList& items, const std::string& domain);
// The same with the titles; an empty title gives an empty line.
std::string siteTitles(const LibraryItemList& items, const std::string& domain);

}  // namespace SiteTexts

}  // namespace kvn
