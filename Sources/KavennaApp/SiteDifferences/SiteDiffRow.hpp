#pragma once

#include <string>

#include "KVNPlatform/Base/Date.hpp"

namespace kvn {

// One compared page of the site difference list.
struct SiteDiffRow {
  // The item's id (the row's identity) and title.
  std::string id;
  std::string title;
  // The share of pixels that changed between the two captures, 0 to 1.
  double changedRatio = 0;
  // When the two compared captures were made.
  Date olderDate{};
  Date newerDate{};

  friend bool operator==(const SiteDiffRow&, const SiteDiffRow&) = default;
};

}  // namespace kvn
