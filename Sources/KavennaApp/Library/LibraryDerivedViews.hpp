#pragma once

#include <cstdint>

#include "KVNPlatform/Base/Date.hpp"
#include "KavennaApp/Library/DisplayedItemsKey.hpp"
#include "KavennaApp/Library/LibraryDerivedViewCache.hpp"
#include "KavennaApp/Library/LibraryItemList.hpp"
#include "KavennaApp/Library/LibrarySnapshot.hpp"
#include "KavennaApp/Library/SiteGroup.hpp"
#include "KavennaApp/Library/TagGroup.hpp"

namespace date {
class time_zone;
}

namespace kvn {

// The lists and numbers the library window derives from the loaded items: the computations the
// view model's derived-view cache runs on a miss. Each is one pass over the items (plus one sort
// where a list is ordered) and shares the records of the snapshot instead of copying them. Pure;
// safe on any thread.
namespace LibraryDerivedViews {

// The items of the key's scope and search text, in the order of the items except in the
// frequent folder (more successful captures first, then the later summary) and the
// capture-waiting folder (waiting order). `now` and `calendar` decide the smart folder.
LibraryItemList displayedItems(const LibrarySnapshot& library, const DisplayedItemsKey& key,
                               Date now, const date::time_zone* calendar);
// The same list with the highest threshold of its folder up to which it stays right.
LibraryDerivedViewCache::DisplayedList displayedList(const LibrarySnapshot& library,
                                                     const DisplayedItemsKey& key, Date now,
                                                     const date::time_zone* calendar);

// The number of items in every smart folder at `now`, keyed by the folder's raw value.
LibraryDerivedViewCache::FolderCounts folderCounts(const LibrarySnapshot& library, Date now,
                                                   const date::time_zone* calendar);

// The number of items without tags.
std::int64_t untaggedCount(const LibrarySnapshot& library);

// The items waiting for capture, the longest-waiting first, equal dates by id.
LibraryItemList captureWaitingItems(const LibrarySnapshot& library);

// One row per host, the newest capture first, equal dates by domain.
SiteGroupList siteGroups(const LibrarySnapshot& library);

// One row per tag name with the number of tag entries of that name, the most used first, equal
// counts by name.
TagGroupList tagGroups(const LibrarySnapshot& library);

// The position of each item id; a repeated id keeps its later position.
LibraryDerivedViewCache::ItemIndex itemIndex(const LibrarySnapshot& library);

// Every value the cache keeps per item list (sites, tags, the untagged count, the items waiting
// for capture, the item index and the folder counts as of `now`), for a worker to work out along
// with a load.
LibraryDerivedViewCache::Prepared prepare(const LibrarySnapshot& library, Date now,
                                          const date::time_zone* calendar);

}  // namespace LibraryDerivedViews

}  // namespace kvn
