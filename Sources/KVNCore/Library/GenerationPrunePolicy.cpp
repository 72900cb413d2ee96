/*
 * Filters the generations that may be pruned, sorts them by capture date and returns paths from
 * the old end.
 */
#include "KVNCore/Library/GenerationPrunePolicy.hpp"

#include <algorithm>

namespace kvn::GenerationPrunePolicy {

std::vector<std::string> pathsToDelete(const std::vector<CaptureGeneration>& captures,
                                       std::int64_t keep) {
  // Without this exit, a keep of 0 would return every candidate.
  if (keep <= 0) return {};
  std::vector<const CaptureGeneration*> candidates;
  for (const CaptureGeneration& generation : captures) {
    if (generation.captureStatus == CaptureStatus::succeeded && generation.path &&
        !generation.locked) {
      candidates.push_back(&generation);
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const CaptureGeneration* a, const CaptureGeneration* b) {
                     return a->capturedAt < b->capturedAt;
                   });
  // Must precede the subtraction, whose unsigned result would wrap when keep exceeds the
  // candidates.
  if (static_cast<std::uint64_t>(keep) >= candidates.size()) return {};
  // With 5 candidates and keep 3, count is 2: indexes 0 and 1 are returned.
  const std::size_t count = candidates.size() - static_cast<std::size_t>(keep);
  std::vector<std::string> paths;
  paths.reserve(count);
  for (std::size_t index = 0; index < count; ++index) paths.push_back(*candidates[index]->path);
  return paths;
}

}  // namespace kvn::GenerationPrunePolicy
