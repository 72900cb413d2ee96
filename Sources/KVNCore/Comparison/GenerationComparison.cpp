/*
 * Selects an item's comparable generations with a single predicate shared by the counting and the
 * sorting path, so `canCompare` is true exactly when `defaultPair` gives a pair. The item is left
 * unchanged; the results are copies.
 */
#include "KVNCore/Comparison/GenerationComparison.hpp"

#include <algorithm>

namespace kvn::GenerationComparison {

namespace {

bool isComparable(const CaptureGeneration& generation) {
  return generation.captureStatus == CaptureStatus::succeeded && generation.path.has_value();
}

}  // namespace

std::vector<CaptureGeneration> comparableGenerations(const ItemMetadata& item) {
  std::vector<CaptureGeneration> comparable;
  for (const CaptureGeneration& generation : item.captures) {
    if (isComparable(generation)) comparable.push_back(generation);
  }
  std::stable_sort(comparable.begin(), comparable.end(),
                   [](const CaptureGeneration& a, const CaptureGeneration& b) {
                     return a.capturedAt < b.capturedAt;
                   });
  return comparable;
}

bool canCompare(const ItemMetadata& item) {
  // Counts in place, which avoids the copying and sorting that the full list needs.
  return std::count_if(item.captures.begin(), item.captures.end(), isComparable) > 1;
}

std::optional<Pair> defaultPair(const ItemMetadata& item) {
  std::vector<CaptureGeneration> comparable = comparableGenerations(item);
  const std::size_t n = comparable.size();
  if (n < 2) return std::nullopt;
  // The check above keeps `n - 2` from wrapping round. With captures at 9:00, 10:00 and 11:00, the
  // pair is 10:00 and 11:00.
  return Pair{.older = std::move(comparable[n - 2]), .newer = std::move(comparable[n - 1])};
}

}  // namespace kvn::GenerationComparison
