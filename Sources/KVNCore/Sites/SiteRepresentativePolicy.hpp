#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "KVNCore/Records/ItemMetadata.hpp"
#include "KVNPlatform/Base/Date.hpp"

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

// The two facts of an item that both choices read, for callers that work out each item's facts
// once (when it is loaded) and choose among many groups later without reading URLs again.
struct Candidate {
  // The top-page rank of the item's URL (topPageRank).
  std::optional<int> topPageRank;
  // The item's capture time (captureTime).
  Date captureTime;
};

// The top-page rank of a URL: 0 for the root without a query, 1 for the root with a query (an
// empty one too), 2 for a lone index.html, index.htm or index.php; none for any other URL and
// for text the URL parser refuses.
std::optional<int> topPageRank(const std::string& url);

// The time of the item's latest successful generation with an image, else its summary's.
Date captureTime(const ItemMetadata& item);

// The positions in `candidates` of representativeItem and latestItem over the same items.
std::optional<std::size_t> representativePosition(std::span<const Candidate> candidates);
std::optional<std::size_t> latestPosition(std::span<const Candidate> candidates);

}  // namespace SiteRepresentativePolicy

}  // namespace kvn
