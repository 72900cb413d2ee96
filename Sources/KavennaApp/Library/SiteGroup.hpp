#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KVNPlatform/Base/Date.hpp"
#include "KavennaApp/Library/LibraryItemList.hpp"

namespace kvn {

// One row of the site overview: the loaded items that share one host. Identified by `domain`.
struct SiteGroup {
  // The lower-cased host of the site's items.
  std::string domain;
  // The number of items with this host.
  std::int64_t count = 0;
  // The item that stands for the site on its card: its top page when it has one, else the item
  // captured last. Never null in a row the view model made.
  LibraryItem representativeItem{};
  // The newest capture date among the site's items (the date of an item's latest successful
  // generation, else of its summary).
  Date latestCapturedAt{};
  // Items whose latest capture failed, items with a reminder schedule, items waiting for capture.
  std::int64_t failedCount = 0;
  std::int64_t scheduledCount = 0;
  std::int64_t captureWaitingCount = 0;

  const std::string& id() const { return domain; }
  // Rows are equal when every field is; the representative items by identity.
  bool operator==(const SiteGroup&) const = default;
};

// The site rows, shared and never changed.
using SiteGroupList = std::shared_ptr<const std::vector<SiteGroup>>;

}  // namespace kvn
