#pragma once

#include <optional>
#include <vector>

#include "KVNCore/Records/CaptureGeneration.hpp"
#include "KVNCore/Records/ItemMetadata.hpp"

namespace kvn {

// Which generations of an item can be compared, in which order they are offered, and which pair
// is compared first. The compare window, the site difference list and the item detail all ask
// here, so they agree on what "comparable" means.
namespace GenerationComparison {

// Two generations, the earlier capture first.
struct Pair {
  CaptureGeneration older;
  CaptureGeneration newer;
};

// The succeeded generations that name an image (an empty name counts: only its presence is
// asked), earliest capture first; generations captured at the same moment keep their stored
// order.
std::vector<CaptureGeneration> comparableGenerations(const ItemMetadata& item);

// True when the item has at least two comparable generations.
bool canCompare(const ItemMetadata& item);

// The two latest comparable generations, or none when there are fewer than two.
std::optional<Pair> defaultPair(const ItemMetadata& item);

}  // namespace GenerationComparison

}  // namespace kvn
