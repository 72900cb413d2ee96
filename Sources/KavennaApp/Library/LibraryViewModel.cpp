#include "KavennaApp/Library/LibraryViewModel.hpp"

#include "KVNCore/Text/UnicodeWhitespace.hpp"

namespace kvn {

// The first published version: the state and the calls are in place; loading, the derived
// views and the tag operations follow.
class LibraryReloader {};
class LibraryTagEditor {};
class LibrarySnapshot {};

LibraryViewModel::LibraryViewModel(Services services)
    : services_(std::move(services)),
      store_(std::make_unique<LibraryStore>(std::filesystem::path())),
      siteStore_(std::make_unique<SiteStore>(std::filesystem::path())),
      self_(std::make_shared<LibraryViewModel*>(this)) {}

LibraryViewModel::~LibraryViewModel() { *self_ = nullptr; }

void LibraryViewModel::publish(Property property) { propertyChanged_.emit(property); }

LibraryItemList LibraryViewModel::items() const {
  return std::make_shared<const std::vector<LibraryItem>>();
}

void LibraryViewModel::setSelectedItemID(std::optional<std::string> id) {
  selectedItemID_ = std::move(id);
  publish(Property::selectedItemID);
}
void LibraryViewModel::setIsSelecting(bool selecting) {
  isSelecting_ = selecting;
  publish(Property::isSelecting);
}
void LibraryViewModel::setSelectedItemIDs(std::set<std::string> ids) {
  selectedItemIDs_ = std::move(ids);
  publish(Property::selectedItemIDs);
}
void LibraryViewModel::setSearchFocusToken(std::int64_t token) {
  searchFocusToken_ = token;
  publish(Property::searchFocusToken);
  searchFocusTokenChanged_.emit(token);
}
void LibraryViewModel::setPendingDeleteItemIDs(std::optional<std::vector<std::string>> ids) {
  pendingDeleteItemIDs_ = std::move(ids);
  publish(Property::pendingDeleteItemIDs);
}
void LibraryViewModel::setWarningMessage(std::optional<std::string> text) {
  warningMessage_ = std::move(text);
  publish(Property::warningMessage);
}
void LibraryViewModel::setErrorMessage(std::optional<std::string> text) {
  errorMessage_ = std::move(text);
  publish(Property::errorMessage);
}
void LibraryViewModel::setIncompleteWidthCaptureAlert(
    std::optional<IncompleteWidthCaptureAlert> alert) {
  incompleteWidthCaptureAlert_ = std::move(alert);
  publish(Property::incompleteWidthCaptureAlert);
}
void LibraryViewModel::setSearchText(std::string text) {
  searchText_ = std::move(text);
  publish(Property::searchText);
}

void LibraryViewModel::reload() {}
bool LibraryViewModel::isReloading() const { return false; }
void LibraryViewModel::refreshItem(std::string_view) {}
LibraryItem LibraryViewModel::selectedItem() const { return nullptr; }

LibraryItemList LibraryViewModel::displayedItems() const { return items(); }
LibraryItemList LibraryViewModel::captureWaitingItems() const { return items(); }
std::int64_t LibraryViewModel::itemCount(SmartFolder) const { return 0; }
std::int64_t LibraryViewModel::untaggedItemCount() const { return 0; }
SiteGroupList LibraryViewModel::sitesInLibrary() const {
  return std::make_shared<const std::vector<SiteGroup>>();
}
TagGroupList LibraryViewModel::tagsInLibrary() const {
  return std::make_shared<const std::vector<TagGroup>>();
}
std::optional<std::filesystem::path> LibraryViewModel::captureImageURL(const ItemMetadata&) const {
  return std::nullopt;
}

FolderNavigationState LibraryViewModel::currentFolderNavigationState() const {
  return FolderNavigationState{.selectedFolder = selectedFolder_,
                               .isViewingSites = isViewingSites_,
                               .selectedDomain = selectedDomain_,
                               .selectedTags = selectedTags_,
                               .untaggedOnly = untaggedOnly_};
}
void LibraryViewModel::applyFolderNavigationState(const FolderNavigationState&) {}
void LibraryViewModel::navigate(const FolderNavigationState&) {}
void LibraryViewModel::navigateBack() {}
void LibraryViewModel::selectSmartFolder(SmartFolder) {}
void LibraryViewModel::selectSitesOverview() {}
void LibraryViewModel::openSite(std::string) {}
void LibraryViewModel::showAllItems() {}
void LibraryViewModel::showCaptureWaiting() {}
void LibraryViewModel::clearTagFilter() {}
void LibraryViewModel::toggleTag(const std::string&) {}
void LibraryViewModel::selectOnlyTag(const std::string&) {}
void LibraryViewModel::toggleUntaggedFilter() {}
void LibraryViewModel::setTagFilterMatchAll(bool) {}
bool LibraryViewModel::isInSiteContext() const { return isViewingSites_ || selectedDomain_; }
void LibraryViewModel::revalidateSelectionAfterScopeChange() {}
void LibraryViewModel::dismissSelectedCaptureWaiting() {}

void LibraryViewModel::renameTag(const std::string&, const std::string&) {}
void LibraryViewModel::removeTagEverywhere(const std::string&) {}
bool LibraryViewModel::isEditingTags() const { return false; }

void LibraryViewModel::presentDuplicateInstanceAlertIfNeeded() {}
void LibraryViewModel::presentBookmarkAlertIfNeeded() {}
void LibraryViewModel::presentStartupLockAlertIfNeeded() {}

void LibraryViewModel::openConfirmedCapture(std::string_view urlString,
                                            const std::optional<std::string>& message) {
  const std::string_view trimmed = UnicodeWhitespace::trimmingWhitespaceAndNewlines(urlString);
  if (trimmed.empty()) return;
  captureRequested_.emit(std::string(trimmed), message);
}

bool LibraryViewModel::ensureWritableForIngest() {
  if (!readOnlyMessage_) return true;
  readOnlyAlertRequested_.emit(*readOnlyMessage_);
  return false;
}

void LibraryViewModel::enterReadOnlyMode(std::string message) {
  readOnlyMessage_ = std::move(message);
  readOnlyChanged_.emit();
}

void LibraryViewModel::quickPreviewSelectedItem() {}
void LibraryViewModel::requestDeleteSelection() {}

}  // namespace kvn
