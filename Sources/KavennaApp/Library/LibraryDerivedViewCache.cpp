/*
 * Keeps lists and counts derived from the library's items and calls the caller's make function
 * only when the stored value no longer fits. A change of the items advances a revision and
 * replaces the entries with values prepared beforehand, or empties them. Most lookups then compare
 * revisions alone; folder counts also depend on the minute, and the displayed list on its key and
 * a time bound.
 */
#include "KavennaApp/Library/LibraryDerivedViewCache.hpp"

#include <chrono>

namespace kvn {

namespace {

// 1 January 2001 00:00:00 UTC, the reference date the minute buckets are counted from.
constexpr std::chrono::sys_seconds kReferenceDate{std::chrono::seconds{978'307'200}};

}  // namespace

// Rounds down to a whole minute: 90 seconds after the reference date gives 00:01:00, and 30
// seconds before it gives 23:59:00 of the previous day.
Date LibraryDerivedViewCache::minuteBucket(Date now) {
  const auto sinceReference = now - Date(kReferenceDate);
  // floor() rounds towards the past also before the reference date.
  const auto minutes = std::chrono::floor<std::chrono::minutes>(sinceReference);
  return Date(kReferenceDate) + minutes;
}

namespace {

// Moves a prepared value into its entry; without one the entry is emptied, so the next lookup has
// to make it.
template <typename T>
void startEntry(std::optional<LibraryDerivedViewCache::RevisionEntry<T>>& entry,
                std::uint64_t revision, std::optional<T>& prepared) {
  if (prepared) {
    entry = LibraryDerivedViewCache::RevisionEntry<T>{revision, std::move(*prepared)};
  } else {
    entry.reset();
  }
}

}  // namespace

void LibraryDerivedViewCache::itemsDidChange(Prepared prepared) {
  // Advanced first, because the entries stored below must carry the new revision to match in later
  // lookups.
  ++itemsRevision_;
  displayedItemsEntry_.reset();
  if (prepared.folderCounts) {
    // The counts keep the minute they were prepared for; a lookup with another bucket makes them
    // again.
    folderCountsEntry_ = FolderCountsEntry{itemsRevision_, prepared.folderCountsBucket,
                                           std::move(*prepared.folderCounts)};
  } else {
    folderCountsEntry_.reset();
  }
  startEntry(sitesEntry_, itemsRevision_, prepared.sites);
  startEntry(tagsEntry_, itemsRevision_, prepared.tags);
  startEntry(untaggedEntry_, itemsRevision_, prepared.untaggedCount);
  startEntry(captureWaitingEntry_, itemsRevision_, prepared.captureWaiting);
  startEntry(itemIndexEntry_, itemsRevision_, prepared.itemIndex);
}

LibraryItemList LibraryDerivedViewCache::displayedItems(
    const DisplayedItemsKey& key, Date threshold, const std::function<DisplayedList()>& make) {
  if (displayedItemsEntry_ && displayedItemsEntry_->key == key) {
    // A list without a bound is reused at any threshold. With a bound of 10:05, a threshold of
    // 10:05 still reuses the list and 10:06 rebuilds it.
    const std::optional<Date>& bound = displayedItemsEntry_->value.thresholdBound;
    if (!bound || threshold <= *bound) return displayedItemsEntry_->value.items;
  }
  // make() runs before the assignment, so the former entry survives if it throws.
  displayedItemsEntry_ = DisplayedEntry{key, make()};
  return displayedItemsEntry_->value.items;
}

LibraryDerivedViewCache::FolderCounts LibraryDerivedViewCache::folderCounts(
    Date relativeTimeBucket, const std::function<FolderCounts()>& make) {
  if (folderCountsEntry_ && folderCountsEntry_->revision == itemsRevision_ &&
      folderCountsEntry_->relativeTimeBucket == relativeTimeBucket) {
    return folderCountsEntry_->value;
  }
  FolderCounts value = make();
  folderCountsEntry_ = FolderCountsEntry{itemsRevision_, relativeTimeBucket, value};
  return value;
}

template <typename T>
T LibraryDerivedViewCache::revisionValue(std::optional<RevisionEntry<T>>& entry,
                                         const std::function<T()>& make) {
  // The revision check shared by the lookups below; a value made here is stored as a copy and
  // returned.
  if (entry && entry->revision == itemsRevision_) return entry->value;
  T value = make();
  entry = RevisionEntry<T>{itemsRevision_, value};
  return value;
}

SiteGroupList LibraryDerivedViewCache::sites(const std::function<SiteGroupList()>& make) {
  return revisionValue(sitesEntry_, make);
}

TagGroupList LibraryDerivedViewCache::tags(const std::function<TagGroupList()>& make) {
  return revisionValue(tagsEntry_, make);
}

std::int64_t LibraryDerivedViewCache::untaggedCount(const std::function<std::int64_t()>& make) {
  return revisionValue(untaggedEntry_, make);
}

LibraryItemList LibraryDerivedViewCache::captureWaiting(
    const std::function<LibraryItemList()>& make) {
  return revisionValue(captureWaitingEntry_, make);
}

LibraryDerivedViewCache::ItemIndex LibraryDerivedViewCache::itemIndex(
    const std::function<ItemIndex()>& make) {
  return revisionValue(itemIndexEntry_, make);
}

std::optional<LibraryDerivedViewCache::ItemIndex> LibraryDerivedViewCache::knownItemIndex() const {
  // Unlike itemIndex(), this never builds the index: an empty or outdated entry gives none.
  if (!itemIndexEntry_ || itemIndexEntry_->revision != itemsRevision_) return std::nullopt;
  return itemIndexEntry_->value;
}

}  // namespace kvn
