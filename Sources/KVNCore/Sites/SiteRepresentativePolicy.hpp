#pragma once

#include <optional>
#include <vector>

#include "KVNCore/Records/ItemMetadata.hpp"

namespace kvn {

// Chooses, among the items of one site, the representative item (preferably the site's top
// page) and the latest item (the one captured most recently). The result is one of the input
// items, unchanged. Pure; safe on any thread.
namespace SiteRepresentativePolicy {

// The item with the best top-page rank (the root without a query, then the root with a query,
// then a lone index.html, index.htm or index.php), among equal ranks the latest captured, among
// equal times the earliest in the input. When no URL is a top page, latestItem() of all items.
// None only for no items.
std::optional<ItemMetadata> representativeItem(const std::vector<ItemMetadata>& items);

// The item with the latest capture time (that of its latest successful generation, else its
// capture summary's), ties going to the earliest in the input. None only for no items.
std::optional<ItemMetadata> latestItem(const std::vector<ItemMetadata>& items);

}  // namespace SiteRepresentativePolicy

}  // namespace kvn
