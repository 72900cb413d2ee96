/*
 * Builds a new list from the given tags by leaving out those of origin autoRule; the input stays
 * unchanged.
 */
#include "KVNCore/Library/ManualTagPolicy.hpp"

namespace kvn::ManualTagPolicy {

std::vector<ItemTag> manualOnly(const std::vector<ItemTag>& tags) {
  std::vector<ItemTag> kept;
  kept.reserve(tags.size());
  for (const ItemTag& tag : tags) {
    if (tag.origin != TagOrigin::autoRule) kept.push_back(tag);
  }
  return kept;
}

}  // namespace kvn::ManualTagPolicy
