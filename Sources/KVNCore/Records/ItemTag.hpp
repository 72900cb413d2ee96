#pragma once

#include <string>

#include "KVNCore/Records/KVNJSON.hpp"
#include "KVNCore/Records/TagOrigin.hpp"

namespace kvn {

// One tag of an item and where it came from.
struct ItemTag {
  std::string name;
  TagOrigin origin;

  bool operator==(const ItemTag&) const = default;

  // {"name": ..., "origin": ...}; both keys are required when reading.
  JSON toJSON() const;
  static ItemTag fromJSON(const JSON& value, const std::string& codingPath = "");
};

}  // namespace kvn
