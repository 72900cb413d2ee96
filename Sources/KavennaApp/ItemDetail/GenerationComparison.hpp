#pragma once

#include "KVNCore/Records/ItemMetadata.hpp"

namespace kvn {

// Which items the generation comparison can show.
namespace GenerationComparison {

// True when the item has more than one comparable generation (succeeded, with an image path).
bool canCompare(const ItemMetadata& item);

}  // namespace GenerationComparison

}  // namespace kvn
