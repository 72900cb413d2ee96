#include "KavennaApp/Library/LibraryViewModel.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include <glib.h>

#include "KVNCaptureKit/Fetch/LocalAddressRule.hpp"
#include "KVNCore/Library/CaptureWaitingDismissalPolicy.hpp"
#include "KVNCore/Text/UnicodeWhitespace.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KVNPlatform/Base/GLibPtr.hpp"
#include "KVNPlatform/Tasks/ProcessorCount.hpp"
#include "KVNPlatform/Tasks/Task.hpp"
#include "KavennaApp/Library/BackgroundRelease.hpp"
#include "KavennaApp/Library/CaptureBookkeeping.hpp"
#include "KavennaApp/Library/CardThumbnailSync.hpp"
#include "KavennaApp/Library/GIFExportProgress.hpp"
#include "KavennaApp/Library/LibraryDerivedViews.hpp"
#include "KavennaApp/Library/LibraryEditQueue.hpp"
#include "KVNCore/Storage/LibraryLock.hpp"
#include "KavennaApp/Library/LibraryReloader.hpp"
#include "KavennaApp/Library/LibrarySnapshot.hpp"
#include "KavennaApp/Library/LibraryTagOperations.hpp"
#include "KavennaApp/Services/AppSettings.hpp"

namespace kvn {

namespace {

// The threads of a full load. Reading and decoding the records and preparing their search texts
// is spread over the processors the process may use, up to a point past which the disk, not the
// processor, sets the pace. More threads than processors only take turns with the main loop: each
// grows its heap under the lock of the process's memory map, which a frame's fresh pages wait for.
unsigned loadWorkerCount() {
  constexpr unsigned kMostUsefulWorkers = 8;
  return std::clamp(ProcessorCount::available(), 1u, kMostUsefulWorkers);
}

// How long a replaced item list is kept before the worker frees it: the views refresh within a
// frame or two of the change and drop what they held of the old list.
constexpr std::chrono::milliseconds kReleaseDelay{2000};

std::string newUUIDText() {
  const GCharPtr text(g_uuid_string_random());
  return text.get();
}

std::string trimmed(std::string_view text) {
  return std::string(UnicodeWhitespace::trimmingWhitespaceAndNewlines(text));
}

// The standard timer: a GLib timeout on the main context, for one call.
void runAfterOnMainContext(std::chrono::milliseconds delay, std::function<void()> work) {
  const auto milliseconds = std::clamp<std::int64_t>(delay.count(), 0, G_MAXUINT);
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(milliseconds),
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      new std::function<void()>(std::move(work)),
      [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// Whether `items` holds the item `id`. The displayed items can be the whole library, so the
// selection checks go over them once instead of sorting a set of tens of thousands of ids.
bool holdsID(const std::vector<LibraryItem>& items, const std::string& id) {
  return std::any_of(items.begin(), items.end(),
                     [&](const LibraryItem& item) { return item->id == id; });
}

// The ids of `wanted` that `items` holds, in one pass over the items.
std::set<std::string> idsAmong(const std::vector<LibraryItem>& items,
                               const std::set<std::string>& wanted) {
  std::set<std::string> found;
  for (const LibraryItem& item : items) {
    if (wanted.contains(item->id)) found.insert(item->id);
  }
  return found;
}

}  // namespace

LibraryViewModel::LibraryViewModel(Services services)
    : services_(std::move(services)),
      self_(std::make_shared<LibraryViewModel*>(this)),
      snapshot_(std::make_shared<const LibrarySnapshot>()),
      tagFilterMatchAll_(AppSettings::tagFilterMatchAll(services_.defaults)),
      recentCaptureToken_(newUUIDText()) {
  if (!services_.timer) services_.timer = runAfterOnMainContext;
  release_ = std::make_unique<BackgroundRelease>(kReleaseDelay);
  openLibraryAtStartup();

  // The load works on its own copy of the store, which holds only the folder and the file
  // manager, so nothing it touches belongs to the main thread.
  // The load counts the smart folders as of the moment it was asked for, read here on the main
  // thread, since the clock belongs to it.
  LibraryReloader::Load load = [store = *store_, moment = loadMoment_,
                                calendar = services_.calendar](std::stop_token stop) {
    const unsigned workers = loadWorkerCount();
    LibraryStore::LoadResult loaded = store.loadAllItems(
        maximumLoadedItems, maximumLoadedMetadataBytes, maximumScannedEntries, workers, stop);
    std::shared_ptr<const LibrarySnapshot> snapshot =
        LibrarySnapshot::prepare(std::move(loaded.items), workers, &store);
    LibraryDerivedViewCache::Prepared derivedViews =
        LibraryDerivedViews::prepare(*snapshot, moment->load(), calendar);
    return LibraryReloader::Result{
        .snapshot = std::move(snapshot),
        .derivedViews = std::move(derivedViews),
        .unreadableCount = loaded.unreadableCount(),
        .newerSchemaCount = loaded.newerSchemaCount,
        .newestUnsupportedSchemaVersion = loaded.newestUnsupportedSchemaVersion,
        .limitReached = loaded.limitReached,
    };
  };
  reloader_ = std::make_unique<LibraryReloader>(
      std::move(load), [this](LibraryReloader::Result result) {
        hasLoaded_ = true;
        replaceSnapshot(std::move(result.snapshot), std::move(result.derivedViews));
        skippedItemCount_ = result.unreadableCount;
        publish(Property::skippedItemCount);
        newerSchemaItemCount_ = result.newerSchemaCount;
        publish(Property::newerSchemaItemCount);
        newestUnsupportedSchemaVersion_ = result.newestUnsupportedSchemaVersion;
        publish(Property::newestUnsupportedSchemaVersion);
        libraryLoadLimitReached_ = result.limitReached;
        publish(Property::libraryLoadLimitReached);
        runStartupMaintenanceIfNeeded();
      },
      [this](LibraryReloader::Result stale) {
        release_->release(std::move(stale.snapshot));
        release_->release(
            std::make_shared<LibraryDerivedViewCache::Prepared>(std::move(stale.derivedViews)));
      });
  editQueue_ = std::make_unique<LibraryEditQueue>();
  reload();
}

LibraryViewModel::~LibraryViewModel() {
  releaseLibraryLock();
  *self_ = nullptr;
  capacityCheck_ = {};
  trashLookup_ = {};
  // Both wait for their worker; neither calls back afterwards.
  editQueue_.reset();
  reloader_.reset();
  derivedViewCache_.itemsDidChange();
  release_->release(std::move(snapshot_));
  release_.reset();
}

void LibraryViewModel::publish(Property property) { propertyChanged_.emit(property); }

std::filesystem::path LibraryViewModel::configuredLibraryURL() const {
  return AppSettings::libraryLocationPath(services_.defaults)
      .value_or(AppSettings::defaultLibraryURL());
}

// ---- Published state ----

LibraryItemList LibraryViewModel::items() const { return snapshot_->items(); }

void LibraryViewModel::replaceSnapshot(std::shared_ptr<const LibrarySnapshot> snapshot,
                                       LibraryDerivedViewCache::Prepared derivedViews) {
  std::shared_ptr<const LibrarySnapshot> replaced = std::exchange(snapshot_, std::move(snapshot));
  derivedViewCache_.itemsDidChange(std::move(derivedViews));
  // The old list is freed on a worker while it still holds every record the memo let go of.
  release_->release(std::move(replaced));
  publish(Property::items);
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

void LibraryViewModel::setPendingPermanentDeleteItemIDs(
    std::optional<std::vector<std::string>> ids) {
  pendingPermanentDeleteItemIDs_ = std::move(ids);
  publish(Property::pendingPermanentDeleteItemIDs);
}

void LibraryViewModel::setWarningMessage(std::optional<std::string> text, MessageSource source) {
  warningMessage_ = std::move(text);
  warningMessageSource_ = source;
  publish(Property::warningMessage);
}

void LibraryViewModel::setGIFExportProgress(std::shared_ptr<GIFExportProgress> progress) {
  // The old value goes after the assignment's announcement, so that its destructor (which
  // may cancel its export) never runs while the field still names it.
  std::shared_ptr<GIFExportProgress> previous = std::exchange(gifExportProgress_, std::move(progress));
  publish(Property::gifExportProgress);
}

void LibraryViewModel::setErrorMessage(std::optional<std::string> text, MessageSource source) {
  errorMessage_ = std::move(text);
  errorMessageSource_ = source;
  publish(Property::errorMessage);
}

void LibraryViewModel::clearEarlierCaptureMessages() {
  if (warningMessage_ && warningMessageSource_ == MessageSource::capture) {
    setWarningMessage(std::nullopt);
  }
  if (errorMessage_ && errorMessageSource_ == MessageSource::capture) {
    setErrorMessage(std::nullopt);
  }
}

void LibraryViewModel::setIncompleteWidthCaptureAlert(
    std::optional<IncompleteWidthCaptureAlert> alert) {
  incompleteWidthCaptureAlert_ = std::move(alert);
  publish(Property::incompleteWidthCaptureAlert);
}

void LibraryViewModel::setSearchText(std::string text) {
  const bool changed = text != searchText_;
  searchText_ = std::move(text);
  publish(Property::searchText);
  if (!changed) return;
  // The check runs after the current step, so a view that updates several things for one
  // keystroke sees the selection checked once against the final scope.
  postToMainContext([self = std::weak_ptr<LibraryViewModel*>(self_)] {
    if (const auto model = self.lock(); model && *model) {
      (*model)->revalidateSelectionAfterScopeChange();
    }
  });
}

// ---- The library ----

void LibraryViewModel::reload() {
  loadMoment_->store(services_.clock());
  reloader_->request();
}

bool LibraryViewModel::isReloading() const { return reloader_->isRunning(); }

std::uint64_t LibraryViewModel::loadsStarted() const { return reloader_->loadsStarted(); }

void LibraryViewModel::refreshItem(std::string_view id) {
  ItemMetadata item;
  try {
    item = store_->loadItem(id);
  } catch (const std::exception&) {
    return;
  }
  // Read here, on the main thread: its card's files are carried over without a disk read.
  replaceLoadedItem(std::move(item), std::nullopt);
}

void LibraryViewModel::replaceLoadedItem(ItemMetadata item,
                                         std::optional<CardImagePaths> cardImages) {
  const std::vector<LibraryItem>& list = *snapshot_->items();
  const auto found = std::find_if(list.begin(), list.end(),
                                  [&](const LibraryItem& loaded) { return loaded->id == item.id; });
  if (found == list.end()) return;
  const auto position = static_cast<std::size_t>(found - list.begin());
  if (!cardImages) {
    cardImages = CardImagePaths::carriedOver(store_->itemsURL(), item, found->get(),
                                             &snapshot_->facts(position).cardImages);
  }
  // A load running now may have read the item before this change; its result is dropped.
  loadMoment_->store(services_.clock());
  reloader_->invalidateRunning();
  // The item keeps its id and its place, so the index of ids to places still holds; worked out
  // again it takes a while in a large library.
  replaceSnapshot(snapshot_->replacing(position, std::move(item), std::move(*cardImages)),
                  {.itemIndex = derivedViewCache_.knownItemIndex()});
}

std::optional<std::size_t> LibraryViewModel::loadedPosition(const std::string& id) const {
  const LibraryDerivedViewCache::ItemIndex index = derivedViewCache_.itemIndex(
      [&] { return LibraryDerivedViews::itemIndex(*snapshot_); });
  const auto found = index->find(id);
  if (found == index->end() || found->second >= snapshot_->size()) return std::nullopt;
  return found->second;
}

LibraryItem LibraryViewModel::selectedItem() const {
  if (!selectedItemID_) return nullptr;
  const std::optional<std::size_t> position = loadedPosition(*selectedItemID_);
  if (!position) return nullptr;
  return (*snapshot_->items())[*position];
}

// ---- Derived views ----

Date LibraryViewModel::currentMinuteBucket() const {
  return LibraryDerivedViewCache::minuteBucket(services_.clock());
}

DisplayedItemsKey LibraryViewModel::displayedItemsKey() const {
  return DisplayedItemsKey{
      .itemsRevision = derivedViewCache_.itemsRevision(),
      .folder = selectedFolder_,
      .domain = selectedDomain_,
      .tags = selectedTags_,
      .untaggedOnly = untaggedOnly_,
      .tagFilterMatchAll = tagFilterMatchAll_,
      .searchText = searchText_,
  };
}

LibraryItemList LibraryViewModel::displayedItems() const {
  const DisplayedItemsKey key = displayedItemsKey();
  // Held for the minute, like the folder counts: the threshold of the minute's start decides
  // whether the list still holds.
  const Date threshold =
      key.folder.membership(currentMinuteBucket(), services_.calendar).threshold();
  return derivedViewCache_.displayedItems(key, threshold, [&] {
    return LibraryDerivedViews::displayedList(*snapshot_, key, services_.clock(),
                                              services_.calendar);
  });
}

LibraryItemList LibraryViewModel::captureWaitingItems() const {
  return derivedViewCache_.captureWaiting(
      [&] { return LibraryDerivedViews::captureWaitingItems(*snapshot_); });
}

std::int64_t LibraryViewModel::itemCount(SmartFolder folder) const {
  const LibraryDerivedViewCache::FolderCounts counts =
      derivedViewCache_.folderCounts(currentMinuteBucket(), [&] {
        return LibraryDerivedViews::folderCounts(*snapshot_, services_.clock(),
                                                 services_.calendar);
      });
  const auto found = counts.find(folder.rawValue());
  return found == counts.end() ? 0 : found->second;
}

std::int64_t LibraryViewModel::untaggedItemCount() const {
  return derivedViewCache_.untaggedCount(
      [&] { return LibraryDerivedViews::untaggedCount(*snapshot_); });
}

SiteGroupList LibraryViewModel::sitesInLibrary() const {
  return derivedViewCache_.sites([&] { return LibraryDerivedViews::siteGroups(*snapshot_); });
}

TagGroupList LibraryViewModel::tagsInLibrary() const {
  return derivedViewCache_.tags([&] { return LibraryDerivedViews::tagGroups(*snapshot_); });
}

CardImagePaths LibraryViewModel::cardImages(const ItemMetadata& item) const {
  const std::optional<std::size_t> position = loadedPosition(item.id);
  if (!position) return CardImagePaths::carriedOver(store_->itemsURL(), item, nullptr, nullptr);
  const ItemMetadata& loaded = snapshot_->item(*position);
  const CardImagePaths& loadedImages = snapshot_->facts(*position).cardImages;
  if (&loaded == &item) return loadedImages;
  return CardImagePaths::carriedOver(store_->itemsURL(), item, &loaded, &loadedImages);
}

std::optional<std::filesystem::path> LibraryViewModel::captureImageURL(
    const ItemMetadata& item) const {
  return cardImages(item).picture;
}

// ---- Folder navigation ----

FolderNavigationState LibraryViewModel::currentFolderNavigationState() const {
  return FolderNavigationState{.selectedFolder = selectedFolder_,
                               .isViewingSites = isViewingSites_,
                               .selectedDomain = selectedDomain_,
                               .selectedTags = selectedTags_,
                               .untaggedOnly = untaggedOnly_};
}

void LibraryViewModel::applyFolderNavigationState(const FolderNavigationState& state) {
  isViewingSites_ = state.isViewingSites;
  publish(Property::isViewingSites);
  selectedFolder_ = state.selectedFolder;
  publish(Property::selectedFolder);
  selectedDomain_ = state.selectedDomain;
  publish(Property::selectedDomain);
  selectedTags_ = state.selectedTags;
  publish(Property::selectedTags);
  untaggedOnly_ = state.untaggedOnly;
  publish(Property::untaggedOnly);
  setIsSelecting(false);
  setSelectedItemIDs({});
  revalidateSelectionAfterScopeChange();
}

void LibraryViewModel::navigate(const FolderNavigationState& state) {
  const FolderNavigationState from = currentFolderNavigationState();
  if (!folderNavigationHistory_.recordTransition(from, state)) return;
  publish(Property::folderNavigationHistory);
  applyFolderNavigationState(state);
}

void LibraryViewModel::navigateBack() {
  if (folderNavigationHistory_.states.empty()) return;
  const FolderNavigationState state = std::move(folderNavigationHistory_.states.back());
  folderNavigationHistory_.states.pop_back();
  publish(Property::folderNavigationHistory);
  applyFolderNavigationState(state);
}

void LibraryViewModel::selectSmartFolder(SmartFolder folder) {
  navigate(FolderNavigationState{.selectedFolder = folder});
}

void LibraryViewModel::selectSitesOverview() {
  navigate(FolderNavigationState{.selectedFolder = selectedFolder_, .isViewingSites = true});
}

void LibraryViewModel::openSite(std::string domain) {
  navigate(FolderNavigationState{.selectedFolder = SmartFolder::all,
                                 .selectedDomain = std::move(domain)});
}

void LibraryViewModel::showAllItems() {
  navigate(FolderNavigationState{.selectedFolder = SmartFolder::all});
}

void LibraryViewModel::showCaptureWaiting() {
  setSearchText("");
  navigate(FolderNavigationState{.selectedFolder = SmartFolder::captureWaiting});
  const LibraryItemList displayed = displayedItems();
  setSelectedItemID(displayed->empty() ? std::nullopt
                                       : std::optional<std::string>(displayed->front()->id));
}

void LibraryViewModel::clearTagFilter() {
  navigate(FolderNavigationState{.selectedFolder = selectedFolder_,
                                 .selectedDomain = selectedDomain_});
}

void LibraryViewModel::toggleTag(const std::string& tag) {
  std::set<std::string> tags = selectedTags_;
  if (!tags.erase(tag)) tags.insert(tag);
  const SmartFolder folder = tags.empty() ? selectedFolder_ : SmartFolder::all;
  navigate(FolderNavigationState{.selectedFolder = folder, .selectedTags = std::move(tags)});
}

void LibraryViewModel::selectOnlyTag(const std::string& tag) {
  if (selectedTags_ == std::set<std::string>{tag} && !untaggedOnly_) {
    navigate(FolderNavigationState{.selectedFolder = selectedFolder_});
  } else {
    navigate(FolderNavigationState{.selectedFolder = SmartFolder::all, .selectedTags = {tag}});
  }
}

void LibraryViewModel::toggleUntaggedFilter() {
  if (untaggedOnly_) {
    navigate(FolderNavigationState{.selectedFolder = selectedFolder_});
  } else {
    navigate(FolderNavigationState{.selectedFolder = SmartFolder::all, .untaggedOnly = true});
  }
}

void LibraryViewModel::setTagFilterMatchAll(bool value) {
  if (value == tagFilterMatchAll_) return;
  tagFilterMatchAll_ = value;
  publish(Property::tagFilterMatchAll);
  services_.defaults.setBoolean(AppSettings::tagFilterMatchAllKey, value);
  revalidateSelectionAfterScopeChange();
}

bool LibraryViewModel::isInSiteContext() const {
  return isViewingSites_ || selectedDomain_.has_value();
}

void LibraryViewModel::revalidateSelectionAfterScopeChange() {
  if (isViewingSites_) {
    setSelectedItemID(std::nullopt);
    return;
  }
  const bool checksSelection = selectedItemID_.has_value();
  const bool checksMultiSelection = isSelecting_ && !selectedItemIDs_.empty();
  if (!checksSelection && !checksMultiSelection) return;
  const LibraryItemList displayed = displayedItems();
  if (checksSelection && !holdsID(*displayed, *selectedItemID_)) setSelectedItemID(std::nullopt);
  if (checksMultiSelection) setSelectedItemIDs(idsAmong(*displayed, selectedItemIDs_));
}

void LibraryViewModel::dismissSelectedCaptureWaiting() {
  if (!selectedItemID_) return;
  const std::string id = *selectedItemID_;
  std::optional<ItemMetadata> dismissed;
  try {
    dismissed = CaptureWaitingDismissalPolicy::dismissingCurrentWait(store_->loadItem(id));
    if (!dismissed) return;
    store_->saveItem(*dismissed);
  } catch (const std::exception& error) {
    setErrorMessage(KVNLocalization::text("撮影待ちから外せませんでした: %@", {error.what()}));
    return;
  }
  refreshItem(id);
  const LibraryItemList displayed = displayedItems();
  setSelectedItemID(displayed->empty() ? std::nullopt
                                       : std::optional<std::string>(displayed->front()->id));
}

// ---- Tags across the library ----

void LibraryViewModel::renameTag(const std::string& from, const std::string& to) {
  const std::string name = trimmed(to);
  if (name.empty() || name == from) return;
  editQueue_->enqueue([this, store = *store_, items = snapshot_->items(), from, name] {
    const LibraryTagOperations::Outcome outcome =
        LibraryTagOperations::renameTag(store, *items, from, name);
    return [this, outcome, from, name] {
      if (selectedTags_.erase(from)) {
        selectedTags_.insert(name);
        publish(Property::selectedTags);
      }
      finishTagEdit(outcome.failures, "タグ名の変更: %lld 件の保存に失敗しました。",
                    KVNLocalization::text("タグ「%@」を「%@」へ変更しました（%lld 件）。",
                                          {from, name, outcome.changed}));
    };
  });
}

void LibraryViewModel::removeTagEverywhere(const std::string& name) {
  editQueue_->enqueue([this, store = *store_, items = snapshot_->items(), name] {
    const LibraryTagOperations::Outcome outcome =
        LibraryTagOperations::removeTagEverywhere(store, *items, name);
    return [this, outcome, name] {
      selectedTags_.erase(name);
      publish(Property::selectedTags);
      finishTagEdit(outcome.failures, "タグの削除: %lld 件の保存に失敗しました。",
                    KVNLocalization::text("タグ「%@」を %lld 件のアイテムから削除しました。",
                                          {name, outcome.changed}));
    };
  });
}

void LibraryViewModel::finishTagEdit(std::int64_t failures, const std::string& failureKey,
                                     std::string notice) {
  if (failures > 0) setErrorMessage(KVNLocalization::text(failureKey, {failures}));
  setWarningMessage(std::move(notice));
  reload();
}

bool LibraryViewModel::isEditingTags() const { return editQueue_->isBusy(); }

// ---- Captures and the write gate ----

void LibraryViewModel::openConfirmedCapture(std::string_view urlString,
                                            const std::optional<std::string>& message) {
  const std::string_view trimmedURL = UnicodeWhitespace::trimmingWhitespaceAndNewlines(urlString);
  if (trimmedURL.empty()) return;
  captureRequested_.emit(std::string(trimmedURL), message);
}

void LibraryViewModel::openWaitingCapture(std::string_view urlString) {
  const std::string_view trimmedURL = UnicodeWhitespace::trimmingWhitespaceAndNewlines(urlString);
  if (trimmedURL.empty()) return;
  if (LocalAddressRule::isLocalURL(trimmedURL)) {
    localWaitingCaptureRequested_.emit(std::string(trimmedURL));
  } else {
    openConfirmedCapture(trimmedURL);
  }
}

void LibraryViewModel::openItemCapture(std::string_view urlString) {
  const std::string_view trimmedURL = UnicodeWhitespace::trimmingWhitespaceAndNewlines(urlString);
  if (trimmedURL.empty()) return;
  // A page on a local host that no capture of the library has ever reached may have come from
  // a site's sitemap rather than from the user, whether it still waits or its waiting mark was
  // taken away: opening it would authorise that host without the user's word. One the library
  // holds a successful capture of was opened by the user before.
  const LibraryItemList all = items();
  const auto ofThisPage = [&](const LibraryItem& item) { return item->url == trimmedURL; };
  const bool waits = std::any_of(all->begin(), all->end(), [&](const LibraryItem& item) {
    return ofThisPage(item) && item->isCaptureWaiting();
  });
  const bool captured = std::any_of(all->begin(), all->end(), [&](const LibraryItem& item) {
    return ofThisPage(item) && item->successfulCaptureCount() > 0;
  });
  if (LocalAddressRule::isLocalURL(trimmedURL) && (waits || !captured)) {
    localWaitingCaptureRequested_.emit(std::string(trimmedURL));
  } else {
    openConfirmedCapture(trimmedURL);
  }
}

bool LibraryViewModel::ensureWritableForIngest() {
  if (readOnlyMessage_) {
    readOnlyAlertRequested_.emit(*readOnlyMessage_);
    return false;
  }
  if (libraryFolderIsMissing_) {
    // The missing folder is settled at once, without a restart: the refusal says how.
    setWarningMessage(KVNLocalization::text(
        "ライブラリフォルダが見つからないため、取り込みできません。新しいライブラリを作るか、フォルダを選び直してください。"));
    return false;
  }
  if (bookmarkResolveFailure_) {
    setWarningMessage(KVNLocalization::text(
        "保存先の確認が保留中のため、取り込みできません。保存先を確定して、アプリを再起動してからお試しください。"));
    return false;
  }
  // The paths are compared as text, without resolving links: the location read now against the
  // folder opened at start-up.
  if (configuredLibraryURL().native() == store_->libraryURL().native()) return true;
  setWarningMessage(KVNLocalization::text(
      "保存先を変更したため、取り込みは再起動後に有効になります。アプリを再起動してからお試しください。"));
  return false;
}

void LibraryViewModel::enterReadOnlyMode(std::string message) {
  readOnlyMessage_ = std::move(message);
  readOnlyChanged_.emit();
}

// ---- Selection in the grid ----

void LibraryViewModel::selectFirstDisplayedItemIfNeeded() {
  if (selectedItemID_) return;
  const LibraryItemList displayed = displayedItems();
  if (!displayed->empty()) setSelectedItemID(displayed->front()->id);
}

void LibraryViewModel::moveGridSelection(std::int64_t offset) {
  const LibraryItemList displayed = displayedItems();
  const auto shown = static_cast<std::int64_t>(std::min(displayed->size(), gridItemLimit));
  if (shown == 0) return;
  if (selectedItemID_) {
    for (std::int64_t position = 0; position < shown; ++position) {
      if ((*displayed)[position]->id != *selectedItemID_) continue;
      const std::int64_t target = position + offset;
      if (target >= 0 && target < shown) setSelectedItemID((*displayed)[target]->id);
      return;
    }
  }
  setSelectedItemID(displayed->front()->id);
}

void LibraryViewModel::toggleSelectionMode() {
  setIsSelecting(!isSelecting_);
  if (!isSelecting_) setSelectedItemIDs({});
}

void LibraryViewModel::toggleItemSelection(const std::string& id) {
  std::set<std::string> ids = selectedItemIDs_;
  if (!ids.erase(id)) ids.insert(id);
  setSelectedItemIDs(std::move(ids));
}

void LibraryViewModel::selectAllDisplayed() {
  const LibraryItemList displayed = displayedItems();
  const std::size_t shown = std::min(displayed->size(), gridItemLimit);
  std::set<std::string> ids;
  for (std::size_t position = 0; position < shown; ++position) {
    ids.insert((*displayed)[position]->id);
  }
  setSelectedItemIDs(std::move(ids));
}

void LibraryViewModel::requestDeleteSelection() {
  const LibraryItemList displayed = displayedItems();
  if (isSelecting_) {
    const std::set<std::string> kept = idsAmong(*displayed, selectedItemIDs_);
    std::vector<std::string> ids(kept.begin(), kept.end());
    if (!ids.empty()) setPendingDeleteItemIDs(std::move(ids));
  } else if (selectedItemID_ && holdsID(*displayed, *selectedItemID_)) {
    setPendingDeleteItemIDs(std::vector<std::string>{*selectedItemID_});
  }
}

// ---- Quick look ----

void LibraryViewModel::quickPreviewSelectedItem() {
  if (isSelecting_) return;
  const LibraryItem item = selectedItem();
  if (!item) return;
  const std::vector<PreviewSource> sources = previewSources(*item);
  if (sources.empty()) return;
  previewRequested_.emit(item->title, sources, std::nullopt);
}

std::vector<PreviewSource> LibraryViewModel::previewSources(const ItemMetadata& item) const {
  const std::optional<CaptureGeneration> generation = item.latestSuccessfulGeneration();
  if (!generation) return {};
  const PreviewSource::ImageURLResolver imageURL =
      [&](const std::string& fileName) -> std::optional<std::filesystem::path> {
    try {
      return store_->imageURL(item.id, fileName);
    } catch (const std::exception&) {
      return std::nullopt;
    }
  };
  return PreviewSource::responsiveSources(*generation, imageURL);
}

// ---- After a capture ----

void LibraryViewModel::finishCaptureBookkeeping(const std::string& itemID,
                                                bool pcCaptureSucceeded) {
  const std::vector<LibraryItem>& list = *snapshot_->items();
  const bool known = std::any_of(list.begin(), list.end(),
                                 [&](const LibraryItem& item) { return item->id == itemID; });
  if (known) {
    refreshItem(itemID);
  } else {
    reload();
  }
  clearCaptureWaitingIfNeeded(itemID, pcCaptureSucceeded);
  pruneGenerationsIfNeeded(itemID);
  syncCardThumbnail(itemID);
  // An empty edit: its completion runs once the steps queued before it have ended, and the
  // reload publishes what they changed on disk.
  editQueue_->enqueue([this, itemID, pcCaptureSucceeded] {
    return [this, itemID, pcCaptureSucceeded] {
      if (pcCaptureSucceeded) markRecentlyCaptured(itemID);
      reload();
      setSelectedItemID(itemID);
      // The card may have moved or be new: the grid brings it into view once it is listed.
      ++revealSelectionToken_;
      publish(Property::revealSelectionToken);
    };
  });
}

void LibraryViewModel::clearCaptureWaitingIfNeeded(const std::string& itemID,
                                                   bool captureSucceeded) {
  if (!captureSucceeded) return;
  editItem(
      [itemID](const LibraryStore& store) {
        return CaptureBookkeeping::clearCaptureWaiting(store, itemID);
      },
      nullptr);
}

void LibraryViewModel::pruneGenerationsIfNeeded(const std::string& itemID) {
  const std::int64_t keep =
      services_.defaults.integer(AppSettings::maxGenerationsPerItemKey).value_or(0);
  if (keep <= 0) return;
  editQueue_->enqueue([store = *store_, itemID, keep]() -> std::function<void()> {
    CaptureBookkeeping::pruneGenerations(store, itemID, keep);
    return nullptr;
  });
}

void LibraryViewModel::syncCardThumbnail(const std::string& itemID) {
  editQueue_->enqueue(
      [store = *store_, itemID, sync = cardThumbnailSync()]() -> std::function<void()> {
        sync(store, itemID);
        return nullptr;
      });
}

LibraryViewModel::CardThumbnailSyncStep LibraryViewModel::cardThumbnailSync() const {
  // Card pictures are stored as captures are: palette-reduced when the save mode asks for it.
  std::optional<PNGQuantizer::Quality> quantization;
  if (AppSettings::captureQuantizationEnabled(services_.defaults)) {
    quantization = AppSettings::quantizationQuality(services_.defaults);
  }
  return [quantization](const LibraryStore& store, const std::string& itemID) {
    CardThumbnailSync::sync(store, itemID, quantization);
  };
}

void LibraryViewModel::markRecentlyCaptured(const std::string& itemID) {
  const std::string token = newUUIDText();
  recentlyCapturedItemID_ = itemID;
  publish(Property::recentlyCapturedItemID);
  recentCaptureToken_ = token;
  publish(Property::recentCaptureToken);
  services_.timer(recentCaptureHighlight, [self = std::weak_ptr<LibraryViewModel*>(self_), token] {
    const auto model = self.lock();
    if (!model || !*model) return;
    LibraryViewModel& viewModel = **model;
    // A later capture renewed the token: its own highlight is still running.
    if (viewModel.recentCaptureToken_ != token) return;
    viewModel.recentlyCapturedItemID_.reset();
    viewModel.publish(Property::recentlyCapturedItemID);
  });
}

}  // namespace kvn
