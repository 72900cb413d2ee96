#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "KVNPlatform/Base/Date.hpp"
#include "KavennaApp/Library/DisplayedItemsKey.hpp"
#include "KavennaApp/Library/LibraryItemList.hpp"
#include "KavennaApp/Library/SiteGroup.hpp"
#include "KavennaApp/Library/TagGroup.hpp"

namespace kvn {

// The memo of everything the library window derives from the view model's item list. During one
// screen update the sidebar, the grid, the site overview and the selection code read the same
// lists many times; every read after the first is a lookup.
//
// Validity rests on one counter, the items revision, which the view model advances whenever its
// item list changes: each value is stamped with the revision it was computed for and computed
// again on the first read after the revision moved. The displayed list and the folder counts
// depend on the clock as well and are also stamped with the minute they were computed in.
//
// The cache holds no reference to the view model: each read passes in the computation to run on
// a miss, which runs at most once per read and only on a miss. Values are shared snapshots, so a
// value handed out stays valid after the cache has moved on. Main thread only.
class LibraryDerivedViewCache {
 public:
  // A memoised value with the items revision it was computed for.
  template <typename T>
  struct RevisionEntry {
    std::uint64_t revision = 0;
    T value;
  };

  // The item count of every smart folder, keyed by the folder's raw value.
  using FolderCounts = std::map<std::string, std::int64_t, std::less<>>;
  // The position of each item id in the item list; a repeated id keeps its later position.
  using ItemIndex = std::shared_ptr<const std::unordered_map<std::string, std::size_t>>;

  // The values of one item list worked out ahead, on the thread that loaded it, so that the
  // first screen after a load reads them instead of computing them on the main thread. An absent
  // value is computed on its first read as usual.
  struct Prepared {
    std::optional<SiteGroupList> sites;
    std::optional<TagGroupList> tags;
    std::optional<std::int64_t> untaggedCount;
    std::optional<LibraryItemList> captureWaiting;
    std::optional<ItemIndex> itemIndex;
    // The folder counts as of a moment in the minute `folderCountsBucket`.
    std::optional<FolderCounts> folderCounts;
    Date folderCountsBucket;
  };

  // Revision 0, every entry absent.
  LibraryDerivedViewCache() = default;
  LibraryDerivedViewCache(const LibraryDerivedViewCache&) = delete;
  LibraryDerivedViewCache& operator=(const LibraryDerivedViewCache&) = delete;

  // The start of the UTC minute that holds `now`: whole minutes counted from 1 January 2001
  // 00:00:00 UTC, which itself lies on a whole minute of the Unix epoch.
  static Date minuteBucket(Date now);

  std::uint64_t itemsRevision() const { return itemsRevision_; }

  // Advances the revision (wrapping at 2^64) and drops every entry; the values in `prepared`,
  // which must have been worked out from the new item list, become the new revision's.
  void itemsDidChange(Prepared prepared = {});

  // A displayed list and the highest date threshold of its folder up to which it stays right
  // (SmartFolder::Membership::keepsMembershipUpTo); none when time does not change it.
  struct DisplayedList {
    LibraryItemList items;
    std::optional<Date> thresholdBound;
  };

  // The list stored under an equal key while the folder's `threshold` now is within the list's
  // bound, or `make`'s result, which then replaces it: only the last displayed list is held. A
  // list of the recent or stale folder is thus worked out again only when the passing time
  // moves an item in or out, not every minute.
  LibraryItemList displayedItems(const DisplayedItemsKey& key, Date threshold,
                                 const std::function<DisplayedList()>& make);

  // The folder counts of this revision and minute, or `make`'s result, stored for them.
  FolderCounts folderCounts(Date relativeTimeBucket, const std::function<FolderCounts()>& make);

  // The values memoised per revision: the value of this revision, or `make`'s result, stored
  // for it.
  SiteGroupList sites(const std::function<SiteGroupList()>& make);
  TagGroupList tags(const std::function<TagGroupList()>& make);
  std::int64_t untaggedCount(const std::function<std::int64_t()>& make);
  LibraryItemList captureWaiting(const std::function<LibraryItemList()>& make);
  ItemIndex itemIndex(const std::function<ItemIndex()>& make);
  // The item index of this revision when it was worked out; none otherwise.
  std::optional<ItemIndex> knownItemIndex() const;

 private:
  template <typename T>
  T revisionValue(std::optional<RevisionEntry<T>>& entry, const std::function<T()>& make);

  struct DisplayedEntry {
    DisplayedItemsKey key;
    DisplayedList value;
  };
  struct FolderCountsEntry {
    std::uint64_t revision = 0;
    Date relativeTimeBucket;
    FolderCounts value;
  };

  std::uint64_t itemsRevision_ = 0;
  std::optional<DisplayedEntry> displayedItemsEntry_;
  std::optional<RevisionEntry<SiteGroupList>> sitesEntry_;
  std::optional<RevisionEntry<TagGroupList>> tagsEntry_;
  std::optional<RevisionEntry<std::int64_t>> untaggedEntry_;
  std::optional<FolderCountsEntry> folderCountsEntry_;
  std::optional<RevisionEntry<LibraryItemList>> captureWaitingEntry_;
  std::optional<RevisionEntry<ItemIndex>> itemIndexEntry_;
};

}  // namespace kvn
