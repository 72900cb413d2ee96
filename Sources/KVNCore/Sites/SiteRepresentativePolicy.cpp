/*
 * Reduces each item to a rank and a capture time, then picks a position in one pass over those
 * pairs. The candidates are built one per item in input order, so a position among them is also an
 * index into the items, and the two item functions return a copy of the item found there. Callers
 * that hold candidates already can use the position functions directly and get the same choice.
 */
#include "KVNCore/Sites/SiteRepresentativePolicy.hpp"

#include <algorithm>
#include <string>

#include "KVNCore/Sites/SiteHierarchyOrdering.hpp"
#include "KVNCore/Text/ASCIICase.hpp"
#include "KVNCore/URL/URLComponents.hpp"

namespace kvn::SiteRepresentativePolicy {

std::optional<int> topPageRank(const std::string& url) {
  const std::optional<URLComponents> components = URLComponents::parse(url);
  if (!components) return std::nullopt;
  const std::vector<std::string> path = SiteHierarchyOrdering::pathComponents(url);
  if (path.empty()) return components->query ? 1 : 0;
  // The letter case of the name does not matter and the query is not consulted here. A deeper path
  // such as /docs/index.html has two components and gets no rank.
  if (path.size() == 1) {
    const std::string name = asciiLowercased(path.front());
    if (name == "index.html" || name == "index.htm" || name == "index.php") return 2;
  }
  return std::nullopt;
}

Date captureTime(const ItemMetadata& item) {
  // Goes by place in the list, from the back, and compares no times: a failed last generation is
  // passed over for the succeeded one before it.
  for (auto generation = item.captures.rbegin(); generation != item.captures.rend();
       ++generation) {
    if (generation->captureStatus == CaptureStatus::succeeded && generation->path) {
      return generation->capturedAt;
    }
  }
  return item.capture.capturedAt;
}

std::optional<std::size_t> representativePosition(std::span<const Candidate> candidates) {
  // The better representative: the lower rank, then the later capture time, then the earlier
  // position.
  std::optional<std::size_t> best;
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const Candidate& candidate = candidates[i];
    if (!candidate.topPageRank) continue;
    if (!best) {
      best = i;
      continue;
    }
    const Candidate& current = candidates[*best];
    // Both comparisons are strict, so a full tie keeps the earlier position. With ranks 1, 0, 0
    // and times 9, 3, 5 the best moves from 0 to 1 by rank, then to 2 by time.
    if (*candidate.topPageRank < *current.topPageRank ||
        (*candidate.topPageRank == *current.topPageRank &&
         candidate.captureTime > current.captureTime)) {
      best = i;
    }
  }
  if (!best) return latestPosition(candidates);
  return best;
}

std::optional<std::size_t> latestPosition(std::span<const Candidate> candidates) {
  if (candidates.empty()) return std::nullopt;
  std::size_t best = 0;
  for (std::size_t i = 1; i < candidates.size(); ++i) {
    // Strictly later only: times 4, 7, 7 give position 1.
    if (candidates[best].captureTime < candidates[i].captureTime) best = i;
  }
  return best;
}

namespace {

std::vector<Candidate> candidatesOf(const std::vector<ItemMetadata>& items) {
  std::vector<Candidate> candidates;
  candidates.reserve(items.size());
  for (const ItemMetadata& item : items) {
    candidates.push_back(Candidate{topPageRank(item.url), captureTime(item)});
  }
  return candidates;
}

}  // namespace

std::optional<ItemMetadata> representativeItem(const std::vector<ItemMetadata>& items) {
  // The candidates are a temporary that ends with this statement; the result is a plain index, so
  // nothing refers to them afterwards.
  const std::optional<std::size_t> position = representativePosition(candidatesOf(items));
  if (!position) return std::nullopt;
  return items[*position];
}

std::optional<ItemMetadata> latestItem(const std::vector<ItemMetadata>& items) {
  const std::optional<std::size_t> position = latestPosition(candidatesOf(items));
  if (!position) return std::nullopt;
  return items[*position];
}

}  // namespace kvn::SiteRepresentativePolicy
