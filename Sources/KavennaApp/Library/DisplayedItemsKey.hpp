#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "KVNCore/Library/SmartFolder.hpp"
#include "KVNPlatform/Base/Date.hpp"

namespace kvn {

// The whole input of the displayed list: the items revision, the scope without the site
// overview switch, the tag match mode, the search text exactly as typed and the minute.
struct DisplayedItemsKey {
  std::uint64_t itemsRevision = 0;
  SmartFolder folder = SmartFolder::recent;
  std::optional<std::string> domain{};
  std::set<std::string> tags{};
  bool untaggedOnly = false;
  bool tagFilterMatchAll = false;
  // Compared exactly: no trimming, no case folding.
  std::string searchText{};

  bool operator==(const DisplayedItemsKey&) const = default;
};

}  // namespace kvn
