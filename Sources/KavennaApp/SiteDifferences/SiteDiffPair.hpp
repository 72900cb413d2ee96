#pragma once

#include <filesystem>
#include <string>

#include "KVNPlatform/Base/Date.hpp"

namespace kvn {

// One page of a site to compare: the files of its two latest comparable captures, and what the
// list shows of it. Plain values only, so the comparison can take a list of them to a worker
// thread without touching the library or its view model.
struct SiteDiffPair {
  // The item's id and title.
  std::string id;
  std::string title;
  // The PC images of the older and the newer capture, inside the item's folder.
  std::filesystem::path olderURL;
  std::filesystem::path newerURL;
  // When the two captures were made.
  Date olderDate{};
  Date newerDate{};
};

}  // namespace kvn
