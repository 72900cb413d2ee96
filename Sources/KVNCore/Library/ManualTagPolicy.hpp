#pragma once

#include <vector>

#include "KVNCore/Records/ItemTag.hpp"

namespace kvn::ManualTagPolicy {

// The tags whose origin is not "auto-rule", in their order: manual tags and tags of an origin
// this version does not know are kept.
std::vector<ItemTag> manualOnly(const std::vector<ItemTag>& tags);

}  // namespace kvn::ManualTagPolicy
