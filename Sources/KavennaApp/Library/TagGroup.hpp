#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kvn {

// One tag of the library with the number of tag entries carrying its name. Identified by `name`.
struct TagGroup {
  // The tag's name exactly as stored.
  std::string name;
  std::int64_t count = 0;

  const std::string& id() const { return name; }
  bool operator==(const TagGroup&) const = default;
};

// The tag rows, shared and never changed.
using TagGroupList = std::shared_ptr<const std::vector<TagGroup>>;

}  // namespace kvn
