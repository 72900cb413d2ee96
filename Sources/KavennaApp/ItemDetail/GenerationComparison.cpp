/*
 * Decides whether an item offers enough images to compare, by counting its usable generations.
 */
#include "KavennaApp/ItemDetail/GenerationComparison.hpp"

#include <algorithm>

namespace kvn::GenerationComparison {

bool canCompare(const ItemMetadata& item) {
  return std::count_if(item.captures.begin(), item.captures.end(),
                       [](const CaptureGeneration& generation) {
                         // Both conditions matter: two successes of which one lacks a path count
                         // as 1, which is not enough.
                         return generation.captureStatus == CaptureStatus::succeeded &&
                                generation.path.has_value();
                       }) > 1;
}

}  // namespace kvn::GenerationComparison
