#include "KavennaApp/Library/LibraryDerivedViewCache.hpp"

namespace kvn {

Date LibraryDerivedViewCache::minuteBucket(Date now) { return now; }
void LibraryDerivedViewCache::itemsDidChange() { ++itemsRevision_; }
LibraryItemList LibraryDerivedViewCache::displayedItems(
    const DisplayedItemsKey&, const std::function<LibraryItemList()>& make) {
  return make();
}
LibraryDerivedViewCache::FolderCounts LibraryDerivedViewCache::folderCounts(
    Date, const std::function<FolderCounts()>& make) {
  return make();
}
SiteGroupList LibraryDerivedViewCache::sites(const std::function<SiteGroupList()>& make) {
  return make();
}
TagGroupList LibraryDerivedViewCache::tags(const std::function<TagGroupList()>& make) {
  return make();
}
std::int64_t LibraryDerivedViewCache::untaggedCount(const std::function<std::int64_t()>& make) {
  return make();
}
LibraryItemList LibraryDerivedViewCache::captureWaiting(
    const std::function<LibraryItemList()>& make) {
  return make();
}
LibraryDerivedViewCache::ItemIndex LibraryDerivedViewCache::itemIndex(
    const std::function<ItemIndex()>& make) {
  return make();
}
std::optional<std::filesystem::path> LibraryDerivedViewCache::captureImageURL(
    const std::string&, const std::function<std::optional<std::filesystem::path>()>& make) {
  return make();
}

}  // namespace kvn
