#include "KVNCore/Sites/SiteRepresentativePolicy.hpp"

#include <algorithm>
#include <string>

#include "KVNCore/Sites/SiteHierarchyOrdering.hpp"
#include "KVNCore/URL/URLComponents.hpp"

namespace kvn::SiteRepresentativePolicy {

namespace {

std::string asciiLowercased(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

// How good a top page the URL is: 0 for the root without a query, 1 for the root with a query
// (an empty one too), 2 for a lone index file name; none for anything else and for text the
// URL parser refuses.
std::optional<int> topPageRank(const std::string& url) {
  const std::optional<URLComponents> components = URLComponents::parse(url);
  if (!components) return std::nullopt;
  const std::vector<std::string> path = SiteHierarchyOrdering::pathComponents(url);
  if (path.empty()) return components->query ? 1 : 0;
  if (path.size() == 1) {
    const std::string name = asciiLowercased(path.front());
    if (name == "index.html" || name == "index.htm" || name == "index.php") return 2;
  }
  return std::nullopt;
}

// The time of the latest successful generation with an image, else the summary's time.
Date captureTime(const ItemMetadata& item) {
  if (const std::optional<CaptureGeneration> generation = item.latestSuccessfulGeneration()) {
    return generation->capturedAt;
  }
  return item.capture.capturedAt;
}

struct RankedItem {
  int rank;
  Date captureTime;
  const ItemMetadata* item;
};

// The better representative first: the lower rank, then the later capture time.
bool topPagePrecedes(const RankedItem& a, const RankedItem& b) {
  if (a.rank != b.rank) return a.rank < b.rank;
  return a.captureTime > b.captureTime;
}

}  // namespace

std::optional<ItemMetadata> representativeItem(const std::vector<ItemMetadata>& items) {
  std::vector<RankedItem> ranked;
  for (const ItemMetadata& item : items) {
    if (const std::optional<int> rank = topPageRank(item.url)) {
      ranked.push_back(RankedItem{*rank, captureTime(item), &item});
    }
  }
  if (ranked.empty()) return latestItem(items);
  std::stable_sort(ranked.begin(), ranked.end(), topPagePrecedes);
  return *ranked.front().item;
}

std::optional<ItemMetadata> latestItem(const std::vector<ItemMetadata>& items) {
  if (items.empty()) return std::nullopt;
  const ItemMetadata* best = &items.front();
  Date bestTime = captureTime(*best);
  for (const ItemMetadata& item : items) {
    const Date time = captureTime(item);
    if (bestTime < time) {
      best = &item;
      bestTime = time;
    }
  }
  return *best;
}

}  // namespace kvn::SiteRepresentativePolicy
