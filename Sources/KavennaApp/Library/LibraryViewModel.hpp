#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include <sigc++/signal.h>

#include "KVNCaptureKit/Fetch/GuardedConnectionPolicy.hpp"
#include "KVNCaptureKit/Fetch/SitemapDiscovery.hpp"
#include "KVNCaptureKit/Fetch/SitemapFetchError.hpp"
#include "KVNCore/Library/LibraryStore.hpp"
#include "KVNCore/Library/SmartFolder.hpp"
#include "KVNCore/Records/CaptureWidths.hpp"
#include "KVNCore/Records/ItemMetadata.hpp"
#include "KVNCore/Schedule/CronSchedule.hpp"
#include "KVNCore/Sites/SiteStore.hpp"
#include "KVNCore/Storage/TrashedFolderLocator.hpp"
#include "KVNPlatform/Base/Date.hpp"
#include "KVNPlatform/Tasks/Task.hpp"
#include "KavennaApp/Library/CardImagePaths.hpp"
#include "KavennaApp/Library/FolderNavigationHistory.hpp"
#include "KavennaApp/Library/FolderNavigationState.hpp"
#include "KavennaApp/Library/IncompleteWidthCaptureAlert.hpp"
#include "KavennaApp/Library/LibraryBulkRegistration.hpp"
#include "KavennaApp/Library/LibraryDerivedViewCache.hpp"
#include "KavennaApp/Library/LibraryItemEdit.hpp"
#include "KavennaApp/Library/LibraryItemList.hpp"
#include "KavennaApp/Library/LibraryViewModelServices.hpp"
#include "KavennaApp/Library/PreviewSource.hpp"
#include "KavennaApp/Library/SiteGroup.hpp"
#include "KavennaApp/Library/TagGroup.hpp"
#include "KavennaApp/Library/FolderPanelRequest.hpp"
#include "KavennaApp/Library/StartupAlert.hpp"
#include "KavennaApp/Library/StartupLockConflict.hpp"

namespace date {
class time_zone;
}

namespace kvn {

class BackgroundRelease;
class GIFExportProgress;
class LibraryEditQueue;
class LibraryLock;
class LibraryReloader;
class LibrarySnapshot;

// The state object of the library window: the one view model of the process, created and owned
// by the application object and handed to its windows. It opens no window and builds no dialog:
// it announces, and the windows show. Main thread only.
//
// Its state is a list of published properties. Every assignment of a property emits
// `signalPropertyChanged` with the property's name, also when the new value equals the old
// one; views coalesce these into one refresh per main-loop turn. A handler may read anything
// while the signal is emitted; a handler that assigns a property starts a nested emission.
//
// The items are shared immutable records and every derived list is a shared snapshot: a reload
// replaces the list, never a record, so a list or an item a view holds stays valid. The library
// is read off the main loop, on worker threads, and the result is swapped in on the main thread.
class LibraryViewModel {
 public:
  using SiteGroup = kvn::SiteGroup;
  using TagGroup = kvn::TagGroup;

  // What the view model is made with (LibraryViewModelServices.hpp).
  using Timer = LibraryViewModelTimer;
  using Services = LibraryViewModelServices;

  // The grid shows at most this many of the displayed items; select-all and the arrow keys
  // work on the same ones.
  static constexpr std::size_t gridItemLimit = 300;
  // How long an item stays highlighted after its capture.
  static constexpr std::chrono::seconds recentCaptureHighlight{8};

  // What a reminder command over many items did.
  struct ReminderCounts {
    // Items whose reminder was saved.
    std::int64_t applied = 0;
    // Items left alone because they had a reminder of their own.
    std::int64_t skipped = 0;
  };

  // The limits of a full load. A library beyond them shows what was read and a banner.
  static constexpr std::int64_t maximumLoadedItems = 25'000;
  // 256 MiB of metadata files in total.
  static constexpr std::int64_t maximumLoadedMetadataBytes = 268'435'456;
  static constexpr std::int64_t maximumScannedEntries = 50'000;

  // The published properties, named as their getters.
  enum class Property {
    items,
    skippedItemCount,
    newerSchemaItemCount,
    newestUnsupportedSchemaVersion,
    libraryLoadLimitReached,
    selectedItemID,
    isSelecting,
    selectedItemIDs,
    searchFocusToken,
    pendingDeleteItemIDs,
    pendingPermanentDeleteItemIDs,
    warningMessage,
    gifExportProgress,
    incompleteWidthCaptureAlert,
    errorMessage,
    recentlyCapturedItemID,
    searchText,
    selectedFolder,
    isViewingSites,
    selectedDomain,
    selectedTags,
    untaggedOnly,
    tagFilterMatchAll,
    folderNavigationHistory,
    recentCaptureToken,
    // Whether the library is pending and why: the folder was made at once, or found in the
    // Trash after the start.
    libraryFolderState,
    revealSelectionToken,
  };

  // Opens the library: follows the folder's bookmark, decides the folder (the
  // "KVNLibraryLocation" path, else the default folder) and whether it is pending, opens the
  // stores on it, creates it and takes its lock (unless pending), and starts the first load;
  // the items appear when it ends, and the start-up maintenance follows when nothing stands in
  // the way. Nothing is shown: the start-up alerts come when the main window is first shown.
  explicit LibraryViewModel(Services services);
  ~LibraryViewModel();
  LibraryViewModel(const LibraryViewModel&) = delete;
  LibraryViewModel& operator=(const LibraryViewModel&) = delete;

  // Emitted on every assignment of a published property.
  sigc::signal<void(Property)>& signalPropertyChanged() { return propertyChanged_; }

  // ---- Published state ----

  // Every loaded item, newest capture first; empty until the first load ends.
  LibraryItemList items() const;
  // Items the last full load could not read, those of a newer format not counted.
  std::int64_t skippedItemCount() const { return skippedItemCount_; }
  // Items the last full load left out because a newer version wrote them, and the highest
  // format version among them.
  std::int64_t newerSchemaItemCount() const { return newerSchemaItemCount_; }
  std::optional<std::int64_t> newestUnsupportedSchemaVersion() const {
    return newestUnsupportedSchemaVersion_;
  }
  // The last full load stopped at one of its limits.
  bool libraryLoadLimitReached() const { return libraryLoadLimitReached_; }

  // The item shown in the detail pane.
  const std::optional<std::string>& selectedItemID() const { return selectedItemID_; }
  void setSelectedItemID(std::optional<std::string> id);
  // Raised by one when the selected card is to be brought into view even if the selection did
  // not change (a capture of the selected item moves its card to the top).
  std::int64_t revealSelectionToken() const { return revealSelectionToken_; }
  // Multi-selection mode and the ids chosen in it.
  bool isSelecting() const { return isSelecting_; }
  void setIsSelecting(bool selecting);
  const std::set<std::string>& selectedItemIDs() const { return selectedItemIDs_; }
  void setSelectedItemIDs(std::set<std::string> ids);

  // Raised by one by the find command; the main window moves the focus to its search field at
  // every change.
  std::int64_t searchFocusToken() const { return searchFocusToken_; }
  void setSearchFocusToken(std::int64_t token);
  // Also emitted, with the new token, at every assignment of the token.
  sigc::signal<void(std::int64_t)>& signalSearchFocusTokenChanged() {
    return searchFocusTokenChanged_;
  }

  // Ids awaiting the delete confirmation; set, the main window asks. Its cancel button sets
  // none.
  const std::optional<std::vector<std::string>>& pendingDeleteItemIDs() const {
    return pendingDeleteItemIDs_;
  }
  void setPendingDeleteItemIDs(std::optional<std::vector<std::string>> ids);
  // Ids the Trash refused, awaiting the second question: removing them for good cannot be
  // undone (PermanentDeleteConfirmation holds its texts). Set, the main window asks; its cancel
  // button sets none, and the items stay.
  const std::optional<std::vector<std::string>>& pendingPermanentDeleteItemIDs() const {
    return pendingPermanentDeleteItemIDs_;
  }
  void setPendingPermanentDeleteItemIDs(std::optional<std::vector<std::string>> ids);

  // Where a text in a message slot came from: the outcome of a capture, or anything else.
  enum class MessageSource { other, capture };
  // The notice slot (orange banner: notices, refusals, successes) and the error slot (red
  // banner). A new text replaces the old one; a banner's close button sets none.
  const std::optional<std::string>& warningMessage() const { return warningMessage_; }
  void setWarningMessage(std::optional<std::string> text,
                         MessageSource source = MessageSource::other);
  const std::optional<std::string>& errorMessage() const { return errorMessage_; }
  void setErrorMessage(std::optional<std::string> text,
                       MessageSource source = MessageSource::other);
  // Called as a capture's outcome is about to be reported: what earlier captures left in either
  // slot goes, so the red banner of a failed capture does not stay beside a later success (nor
  // an old success beside a later failure). Texts of other sources stay.
  void clearEarlierCaptureMessages();

  // The GIF export in progress, whose progress sheet the main window shows while it is set.
  // The progress clears it when its export ends.
  const std::shared_ptr<GIFExportProgress>& gifExportProgress() const {
    return gifExportProgress_;
  }
  void setGIFExportProgress(std::shared_ptr<GIFExportProgress> progress);

  // The pending alert about widths the last capture left uncaptured.
  const std::optional<IncompleteWidthCaptureAlert>& incompleteWidthCaptureAlert() const {
    return incompleteWidthCaptureAlert_;
  }
  void setIncompleteWidthCaptureAlert(std::optional<IncompleteWidthCaptureAlert> alert);

  // The item highlighted as just captured, and the token renewed at every successful capture.
  const std::optional<std::string>& recentlyCapturedItemID() const {
    return recentlyCapturedItemID_;
  }
  const std::string& recentCaptureToken() const { return recentCaptureToken_; }

  // The search field's text. A change (not the same text again) queues one check of the
  // selection against the new displayed list for the next main-loop turn.
  const std::string& searchText() const { return searchText_; }
  void setSearchText(std::string text);

  // The scope of the library pane; changed through the navigation steps below.
  SmartFolder selectedFolder() const { return selectedFolder_; }
  bool isViewingSites() const { return isViewingSites_; }
  const std::optional<std::string>& selectedDomain() const { return selectedDomain_; }
  const std::set<std::string>& selectedTags() const { return selectedTags_; }
  bool untaggedOnly() const { return untaggedOnly_; }
  // A tag filter needs every selected tag rather than any; read from the settings at start.
  bool tagFilterMatchAll() const { return tagFilterMatchAll_; }
  // The scopes the back command returns to.
  const FolderNavigationHistory& folderNavigationHistory() const {
    return folderNavigationHistory_;
  }

  // ---- The library ----

  const LibraryStore& store() const { return *store_; }
  SiteStore& siteStore() const { return *siteStore_; }

  // Reads the whole library again within the load limits, off the main loop, and publishes the
  // items and the load statistics when it ends; the selection is not touched. A reload asked
  // for while one runs is coalesced into one more, and the running one's result is dropped.
  void reload();
  // True from a reload's start until its result is published or dropped.
  bool isReloading() const;
  // How many full loads have started, dropped ones included; for tests.
  std::uint64_t loadsStarted() const;
  // True once a load's result has been published.
  bool hasLoaded() const { return hasLoaded_; }

  // Reads one item again and puts it in place of its copy in `items`; an item that cannot be
  // read, or is not in `items`, changes nothing.
  void refreshItem(std::string_view id);

  // True from an edit's request until its result is shown: deletions, tag, generation and
  // reminder edits and the bookkeeping after a capture. Edits change the library one after
  // another on one worker thread, in the order they were asked for, and report back on the
  // main thread; each edit of one item reads the record afresh from the store.
  bool isEditingLibrary() const;

  // The element of `items` whose id is `selectedItemID` (the later one when an id repeats);
  // null when none is.
  LibraryItem selectedItem() const;

  // ---- Derived views (memoised; each read after the first is a lookup) ----

  // The items of the current scope and search text: the grid's list, uncapped.
  LibraryItemList displayedItems() const;
  // Every item waiting for capture, the longest-waiting first, whatever the scope.
  LibraryItemList captureWaitingItems() const;
  // The number of items of the whole library in a smart folder.
  std::int64_t itemCount(SmartFolder folder) const;
  // The number of items without tags.
  std::int64_t untaggedItemCount() const;
  // One row per host, the most recently captured site first.
  SiteGroupList sitesInLibrary() const;
  // One row per tag name, the most used first.
  TagGroupList tagsInLibrary() const;
  // The files the card of a loaded item shows, as worked out when its record was read: a
  // lookup that reads no file system. Its picture is the card thumbnail when the file existed,
  // else the PC image; none when the store refuses the name or there is none. A record that is
  // not the loaded one (an older copy, the earlier of two with one id) is answered from the
  // loaded record of its id without reading the disk (CardImagePaths::carriedOver).
  CardImagePaths cardImages(const ItemMetadata& item) const;
  // The picture of cardImages().
  std::optional<std::filesystem::path> captureImageURL(const ItemMetadata& item) const;

  // ---- Folder navigation ----

  FolderNavigationState currentFolderNavigationState() const;
  // Sets the scope, ends selection mode and drops a selected item that is no longer displayed.
  void applyFolderNavigationState(const FolderNavigationState& state);
  // The one way forward: records the scope left, then applies `state`; going to the scope
  // already shown does nothing.
  void navigate(const FolderNavigationState& state);
  // Returns to the last recorded scope without recording; nothing with an empty history.
  void navigateBack();

  // The navigation steps, each a `navigate` to its target scope.
  void selectSmartFolder(SmartFolder folder);
  void selectSitesOverview();
  void openSite(std::string domain);
  void showAllItems();
  // Clears the search, shows the capture-waiting folder and selects its first item.
  void showCaptureWaiting();
  void clearTagFilter();
  void toggleTag(const std::string& tag);
  void selectOnlyTag(const std::string& tag);
  void toggleUntaggedFilter();

  // Stores the tag match mode in the settings and checks the selection; no navigation step.
  void setTagFilterMatchAll(bool value);
  // The site overview or one site is shown.
  bool isInSiteContext() const;
  // Drops a selected item (and multi-selected ids) that the displayed list no longer holds.
  void revalidateSelectionAfterScopeChange();
  // Takes the selected item off the capture-waiting list and selects the head of the list.
  void dismissSelectedCaptureWaiting();

  // ---- Tags across the library ----

  // Renames a tag on every item that carries it, merging it with a tag of the new name; the tag
  // filter follows. Runs off the main loop; the result is reported in the message slots and the
  // library is reloaded. A new name that trims to nothing or equals the old one does nothing.
  void renameTag(const std::string& from, const std::string& to);
  // Removes every tag of that exact name from every item, whatever its origin.
  void removeTagEverywhere(const std::string& name);
  // True while a tag edit is writing the library; tag edits share the queue of every edit, so
  // this is isEditingLibrary.
  bool isEditingTags() const;

  // Removes the tags an older automatic tagging wrote from every item; run at start-up once
  // the library is loaded. Failures are reported and retried at the next start.
  void stripLegacyAutoTags();

  // ---- Items, their tags and generations ----

  // Moves the item's folder to the Trash and reloads. Where the Trash refuses, asks the second
  // question (pendingPermanentDeleteItemIDs) before anything is removed for good.
  void deleteItem(const std::string& id);
  // Proposes the displayed items chosen in selection mode, or else the selected item, for
  // deletion: sets pendingDeleteItemIDs. Nothing when none of them is displayed.
  void requestDeleteSelection();
  // Deletes the proposed items (to the Trash), drops them from the selection and reloads; asks
  // the second question for those the Trash refused.
  void confirmPendingDelete();
  // Removes the items of the second question for good and reloads.
  void confirmPendingPermanentDelete();

  // Announces the selected item's images for the pop-out viewer, the widest last; nothing in
  // selection mode or without an image.
  void quickPreviewSelectedItem();
  // The viewer's images of an item: its latest successful generation at each stored width,
  // smartphone first; widths whose file name the store refuses are left out.
  std::vector<PreviewSource> previewSources(const ItemMetadata& item) const;
  // Emitted by quickPreviewSelectedItem with the window title, the images and the index to
  // show first (none: the last); the application opens the viewer.
  sigc::signal<void(const std::string&, const std::vector<PreviewSource>&,
                    std::optional<std::size_t>)>&
  signalPreviewRequested() {
    return previewRequested_;
  }

  // Selects the first displayed item when nothing is selected.
  void selectFirstDisplayedItemIfNeeded();
  // Moves the selection by `offset` places in the grid's order (1 for left and right, the
  // column count for up and down) among the first gridItemLimit displayed items; a move past
  // either end does nothing, and without a selection among them the first one is selected.
  void moveGridSelection(std::int64_t offset);

  // Tags of one item: adds a manual tag unless the item has one of that name (of any origin);
  // removes every tag equal to `tag` (name and origin).
  void addManualTag(const std::string& itemID, const std::string& name);
  void removeTag(const std::string& itemID, const ItemTag& tag);

  // Edits of one generation, named by its image path: the lock that keeps it from pruning, and
  // its label and note (trimmed; blank removes them).
  void setGenerationLocked(const std::string& itemID, const std::string& generationPath,
                           bool locked);
  void setGenerationLabel(const std::string& itemID, const std::string& generationPath,
                          const std::string& label);
  // `done` (when given) learns on the main thread whether this note was written: none when it
  // was, else the text saying why not (also when the record cannot be read or the generation is
  // gone, which the note's own failure message passes over).
  void setGenerationNote(const std::string& itemID, const std::string& generationPath,
                         const std::string& note,
                         std::function<void(std::optional<std::string> failure)> done = {});
  // Deletes a generation and the files nothing else names, then cuts the card picture again.
  void deleteGeneration(const std::string& itemID, const std::string& generationPath);
  // The same for a failed generation without an image, by its position, only while it is still
  // the failed one captured at `expectedCapturedAt`.
  void deleteGeneration(const std::string& itemID, std::int64_t generationIndex,
                        Date expectedCapturedAt);
  // Stores a recorded scroll video with the generation whose image path is `generationPath`
  // (replacing its video of the same width) on the edit worker, then puts the re-read item in
  // place. `done` runs on the main thread with none when the video was stored, else with the
  // description of the failure; nothing is stored then.
  struct RecordedVideo {
    std::shared_ptr<const std::vector<std::uint8_t>> data;
    std::int64_t width = 0;
    std::int64_t viewportHeight = 0;
    double durationSeconds = 0;
    std::int64_t fps = 0;
  };
  void attachVideo(const std::string& itemID, const std::string& generationPath,
                   RecordedVideo video, const CaptureWidths& widths,
                   std::function<void(std::optional<std::string> failure)> done);
  // Removes a generation's scroll video of that width.
  void removeVideo(const std::string& itemID, const std::string& generationPath,
                   std::int64_t width);

  // ---- After a capture ----

  // The bookkeeping after the store ingested a capture of the item, in order: the item is
  // refreshed (or the library reloaded when it is new), its wait and due reminder end when the
  // PC capture succeeded, generations beyond the configured number are pruned, the card
  // picture is cut again, the item is highlighted when the PC capture succeeded, and then the
  // library is reloaded and the item selected.
  void finishCaptureBookkeeping(const std::string& itemID, bool pcCaptureSucceeded);
  // Ends the item's capture wait and due reminder after a successful capture; nothing after a
  // failed one.
  void clearCaptureWaitingIfNeeded(const std::string& itemID, bool captureSucceeded);
  // Deletes the oldest unlocked successful generations beyond "KVNMaxGenerationsPerItem".
  void pruneGenerationsIfNeeded(const std::string& itemID);
  // Writes the card picture "thumb-card.png" from the top of the latest successful image and
  // names it in the record, or removes it when there is no such image. Decoding and encoding
  // run on the edit worker; failures go to the log only.
  void syncCardThumbnail(const std::string& itemID);
  // Highlights the item as just captured for recentCaptureHighlight and renews the token; a
  // later capture's highlight is never cut short by an earlier one's end.
  void markRecentlyCaptured(const std::string& itemID);

  // ---- Selection mode and reminders ----

  // Turns selection mode on or off; off empties the chosen ids.
  void toggleSelectionMode();
  // Adds or removes one id of the chosen ones.
  void toggleItemSelection(const std::string& id);
  // Chooses the first gridItemLimit displayed items, in place of the earlier choice.
  void selectAllDisplayed();

  // One item's capture reminder: removed, or set to a five-field cron rule (checked first; a
  // refused rule writes nothing).
  void removeSchedule(const std::string& itemID);
  void setSchedule(const std::string& itemID, const std::string& rule);
  // The same for every chosen id. The notice counts the items whose change was saved; failures
  // are counted apart in the error slot. `done` receives the counts when the edit has ended.
  void bulkRemoveSchedule(std::function<void(ReminderCounts)> done = {});
  void bulkSetSchedule(const std::string& rule, std::function<void(ReminderCounts)> done = {});
  // A site's reminder: stored in the site's record and given to each of the site's items that
  // has no reminder of its own, or one whose rule is not valid. Counts as bulkSetSchedule.
  void applySiteSchedule(const std::string& domain, const std::string& rule,
                         std::function<void(ReminderCounts)> done = {});
  // Emitted when a site's record changed (site records are not published properties).
  sigc::signal<void()>& signalSiteRecordsChanged() { return siteRecordsChanged_; }

  // ---- Bulk registration and sitemap discovery ----

  // What a bulk registration did: the pages put on the capture-waiting list and the entries
  // left out with their reasons.
  using BulkRegistrationResult = LibraryBulkRegistration::Result;
  // The pages a site's sitemaps list, or why none were found.
  using SitemapDiscoveryResult = std::variant<SitemapDiscovery, SitemapFetchError>;

  // Puts the pages of a pasted list on the capture-waiting list, each made an item when it has
  // none, all with one waiting time. The write gate is asked first, here on the main thread: a
  // refusal calls `done` at once with every entry skipped under the gate's notice. Otherwise the
  // entries are checked and registered on the edit worker, since a list of thousands would hold
  // up the main loop, and on the main thread the library is reloaded (when a page was
  // registered), the notice set, and then `done` called with the result. Blank lines and lines
  // starting with "#" (comments of a pasted list) are passed over without a reason.
  void bulkRegister(std::vector<std::string> urls,
                    std::function<void(BulkRegistrationResult)> done = {});
  // The page URLs of a site as its sitemaps list them. `domain` is what the user typed: a host,
  // or a URL, white space around it ignored; its lower-cased host alone names the site, and the
  // sitemap URL kept in that site's record is tried first. Nothing is stored.
  // `connectionPolicy` is a test seam; the default is the program's.
  Task<SitemapDiscoveryResult> discoverSitemap(std::string domain,
                                               GuardedConnectionPolicy connectionPolicy = {});

  // ---- Captures and the write gate ----

  // ---- Start-up: the library folder, its lock and the start-up alerts ----

  // The three start-up alerts, asked for in this order when the main window is first shown.
  // Each announces its alert (signalStartupAlertRequested) at most once per process and only
  // when needed; `next` runs when no alert is needed or when the alert closes with a choice
  // that lets the program go on, so the three form one chain. A quit choice ends the chain.
  void presentDuplicateInstanceAlertIfNeeded(std::function<void()> next = {});
  void presentBookmarkAlertIfNeeded(std::function<void()> next = {});
  void presentStartupLockAlertIfNeeded(std::function<void()> next = {});
  sigc::signal<void(const StartupAlert&)>& signalStartupAlertRequested() {
    return startupAlertRequested_;
  }
  // Asks for a folder panel; the application shows it.
  sigc::signal<void(const FolderPanelRequest&)>& signalFolderPanelRequested() {
    return folderPanelRequested_;
  }

  // True only when no item is loaded, no library location and no bookmark is stored.
  bool isTrueFirstLaunch() const;
  // Asks for the panel that adopts a previous library for the next launch.
  void chooseLegacyLibraryFolder();
  // The two panels' answers: the reselected folder (the folder itself when it is named
  // "MyLibrary.library", else its child of that name) and the adopted one (the same, but the
  // child must exist), each stored for the next launch with its bookmark.
  void commitReselectedLibraryFolder(const std::filesystem::path& chosen);
  void commitLegacyLibraryFolder(const std::filesystem::path& chosen);

  // The reason the library location is pending (its bookmark failed, or it lies in the
  // Trash); none when it is confirmed. Pending lasts until the process ends.
  const std::optional<std::string>& bookmarkResolveFailure() const {
    return bookmarkResolveFailure_;
  }
  bool libraryIsInTrash() const { return libraryIsInTrash_; }
  // The default library folder, opened at an earlier start, is gone and not in the Trash: the
  // library is pending until the user makes a new one or chooses another folder.
  bool libraryFolderIsMissing() const { return libraryFolderIsMissing_; }
  // Makes a new, empty library in the default folder that went missing and opens it at once:
  // the folder, its lock, a fresh load and the start-up maintenance. False, with the reason in
  // the error slot, when the folder cannot be made; the library then stays pending. Does
  // nothing and answers false when the default folder is not missing.
  bool makeNewLibraryInMissingDefaultFolder();
  // Asks for the panel that chooses the library folder again for the next launch.
  void reselectLibraryFolder(std::function<void()> done = {});
  // Why this process may not write to the library, when it may not.
  const std::optional<StartupLockConflict>& startupLockConflict() const {
    return startupLockConflict_;
  }
  // True once the start-up maintenance has been started (after the first load, or after a
  // lock take-over).
  bool didStartMaintenance() const { return didStartMaintenance_; }
  // Removes the lock file when this process still holds it; at quit. Later calls do nothing.
  void releaseLibraryLock();

  // The library folder's name that the folder panels look for and make.
  static constexpr std::string_view libraryFolderName = "MyLibrary.library";
  // Temporary files older than this are left from an earlier run that stopped.
  static constexpr std::chrono::seconds staleTemporaryFileAge{3600};
  // The size warning's unit: gigabytes of 10^9 bytes.
  static constexpr std::int64_t bytesPerGigabyte = 1'000'000'000;

  // Asks for the browse-and-capture window on the URL text, trimmed of white space and line
  // breaks at both ends, with the message when there is one: the view model announces the
  // request and the application opens the window. A text that trims to nothing does nothing.
  void openConfirmedCapture(std::string_view urlString,
                            const std::optional<std::string>& message = std::nullopt);
  sigc::signal<void(const std::string&, const std::optional<std::string>&)>&
  signalCaptureRequested() {
    return captureRequested_;
  }
  // Asks for the browse-and-capture window on a page taken from the capture-waiting list. A
  // page there may come from a site's sitemap rather than from the user, and opening a local
  // host (LocalAddressRule) in the window authorises that host: such a page is announced for
  // the user's confirmation instead, with the URL trimmed. Any other page is opened as
  // openConfirmedCapture opens it.
  void openWaitingCapture(std::string_view urlString);
  // Asks for the browse-and-capture window on the stored URL of a library item. A page on a
  // local host is announced for the user's confirmation, as openWaitingCapture announces it,
  // while it waits for its capture or while the library holds no successful capture of it,
  // whatever its waiting mark; any other page is opened as openConfirmedCapture opens it.
  void openItemCapture(std::string_view urlString);
  // A page on a local host to put before the user before it opens (openWaitingCapture,
  // openItemCapture), trimmed.
  sigc::signal<void(const std::string&)>& signalLocalWaitingCaptureRequested() {
    return localWaitingCaptureRequested_;
  }

  // Whether this process may add captures or items to the library now. When not, the refusal
  // is put into the notice slot (or, for a read-only library, announced for an alert) and the
  // result is false: while the library folder is unconfirmed, and once the configured library
  // location differs from the folder opened at start-up.
  bool ensureWritableForIngest();
  // Emitted with the read-only message each time a write is refused; the application shows it
  // in an alert.
  sigc::signal<void(const std::string&)>& signalReadOnlyAlertRequested() {
    return readOnlyAlertRequested_;
  }

  // Makes the running library read-only until the process ends. The settings window calls it
  // once the library has been copied to a new location for the next launch: whatever the
  // running library stored after the copy would stay behind in the old folder and be missing
  // from the library that opens next time. `message` says so to the user.
  void enterReadOnlyMode(std::string message);
  bool isReadOnly() const { return readOnlyMessage_.has_value(); }
  const std::optional<std::string>& readOnlyMessage() const { return readOnlyMessage_; }
  sigc::signal<void()>& signalReadOnlyChanged() { return readOnlyChanged_; }

  // ---- Background work on the library (the reminder runner) ----

  // Queues `edit` behind the library's other edits: it runs on the edit worker with the
  // library's store, and the step it returns (when not empty) runs on the main thread
  // afterwards, unless the view model is gone by then.
  using LibraryEdit = std::function<std::function<void()>(const LibraryStore&)>;
  void enqueueLibraryEdit(LibraryEdit edit);
  // A record read afresh from the store on a worker, with the files of its card resolved there
  // (CardImagePaths::resolve).
  struct RereadRecord {
    ItemMetadata record;
    CardImagePaths cardImages;
  };
  // Puts records read afresh from the store (on the edit worker) in place of the loaded copies
  // with their ids; a record of an item that is not loaded changes nothing.
  void refreshItems(std::vector<RereadRecord> records);

 private:
  // ---- Start-up (LibraryViewModelStartup.cpp) ----
  // Resolves the bookmark, decides the folder and whether it is pending, opens the stores,
  // creates the folder and takes the lock; the load and the maintenance follow.
  void openLibraryAtStartup();
  void acquireLibraryLock(const std::filesystem::path& libraryURL);
  bool writeLibraryLock(const LibraryLockInfo& info);
  // After the first published load: the maintenance, once, when nothing stands in the way.
  void runStartupMaintenanceIfNeeded();
  // The library-folder alert of a default folder that went missing: make a new library there
  // at once, choose the folder again, or quit.
  void presentMissingDefaultFolderAlert(std::function<void()> next);
  void runStartupMaintenance();
  void checkLibraryCapacity();
  void takeOverLibraryLockAndContinue(const std::function<void()>& next);
  // Looks, on a thread of its own, for `folder` (the bookmarked folder, or the default folder
  // as last opened) in the Trash, when it is gone from its path; found, the pending library is
  // the Trash's case. The library-folder alert waits for the answer.
  void lookForTheLibraryInTheTrash(const std::optional<TrashedFolderLocator::Folder>& folder);
  void finishTrashLookup(bool found);
  void reselectLibraryFolderForBookmark();
  void commitBookmarkTarget(const std::filesystem::path& target, const std::string& successMessage);
  bool hasRealAccess(const std::filesystem::path& url) const;
  void requestTermination();

  // Where the second delete question came from: its notice differs.
  enum class PermanentDeleteOrigin { singleItem, selection };
  void publish(Property property);
  // Puts a new item list in place: the derived views start again, from the values worked out
  // with the list where there are any, and `items` is announced.
  void replaceSnapshot(std::shared_ptr<const LibrarySnapshot> snapshot,
                       LibraryDerivedViewCache::Prepared derivedViews = {});
  DisplayedItemsKey displayedItemsKey() const;
  Date currentMinuteBucket() const;
  // The configured library folder: the stored location, else the default one.
  std::filesystem::path configuredLibraryURL() const;
  // Reports a tag edit over many items and reloads.
  void finishTagEdit(std::int64_t failures, const std::string& failureKey, std::string notice);
  // Puts a freshly read record in place of the first item with its id; nothing when there is
  // none. `cardImages` are the card's files resolved on the worker that read the record; none
  // (a record read on the main thread) carries them over from the replaced record without
  // reading the disk.
  void replaceLoadedItem(ItemMetadata item, std::optional<CardImagePaths> cardImages);
  // The position of the loaded item with this id (the later one when an id repeats).
  std::optional<std::size_t> loadedPosition(const std::string& id) const;
  // Queues an edit of one item; `report` (when given) receives its result on the main thread,
  // after which the stored record it read back replaces the item's copy.
  void editItem(std::function<LibraryItemEdit::Result(const LibraryStore&)> edit,
                std::function<void(const LibraryItemEdit::Result&)> report);
  // Cuts an item's card picture again with the save mode of the settings as they are now; runs
  // on the edit worker.
  using CardThumbnailSyncStep = std::function<void(const LibraryStore&, const std::string& itemID)>;
  CardThumbnailSyncStep cardThumbnailSync() const;
  // A single-item edit of the record that reports a failed save with the text of `failureKey`
  // and stays silent when the record cannot be read; `done` (when given) receives the result.
  void editRecord(std::string itemID, LibraryItemEdit::Change change, std::string failureKey,
                  std::function<void(const LibraryItemEdit::Result&)> done = {});
  // Reports an edit of one item's tags: a failed save, or the reload that a saved change needs.
  void finishItemTagEdit(const LibraryItemEdit::Result& result);
  // The notice of items removed for good.
  void reportPermanentDeletion(PermanentDeleteOrigin origin, std::int64_t count);
  // Asks the second delete question for the ids the Trash refused.
  void askPermanentDelete(std::vector<std::string> ids, PermanentDeleteOrigin origin,
                          std::int64_t earlierFailures);
  // The zone of reminder rules.
  const date::time_zone* reminderTimeZone() const;
  // Checks a rule for a reminder command; on refusal puts the text of `refusalKey` with the
  // reason into the error slot and gives none.
  std::optional<CronSchedule> checkedRule(const std::string& rule, const std::string& refusalKey);
  void reportReminderFailures(std::int64_t failures, const std::string& failureKey);

  Services services_;
  mutable LibraryDerivedViewCache derivedViewCache_;
  std::unique_ptr<LibraryStore> store_;
  std::unique_ptr<SiteStore> siteStore_;
  std::unique_ptr<LibraryReloader> reloader_;
  // The moment the newest load was asked for, which its folder counts are worked out for.
  std::shared_ptr<std::atomic<Date>> loadMoment_ = std::make_shared<std::atomic<Date>>();
  std::unique_ptr<LibraryEditQueue> editQueue_;
  // The walk of the library size check; stopped and joined when the view model goes, so it
  // never outlives the file manager it reads through.
  std::jthread capacityCheck_;
  // The walk of the Trash for a library folder gone from its path; stopped and joined alike.
  std::jthread trashLookup_;
  std::unique_ptr<BackgroundRelease> release_;
  // Shared with callbacks queued on the main loop, which do nothing once it is gone.
  std::shared_ptr<LibraryViewModel*> self_;

  std::shared_ptr<const LibrarySnapshot> snapshot_;
  bool hasLoaded_ = false;
  std::int64_t skippedItemCount_ = 0;
  std::int64_t newerSchemaItemCount_ = 0;
  std::optional<std::int64_t> newestUnsupportedSchemaVersion_;
  bool libraryLoadLimitReached_ = false;
  std::optional<std::string> selectedItemID_;
  std::int64_t revealSelectionToken_ = 0;
  bool isSelecting_ = false;
  std::set<std::string> selectedItemIDs_;
  std::int64_t searchFocusToken_ = 0;
  std::optional<std::vector<std::string>> pendingDeleteItemIDs_;
  std::optional<std::vector<std::string>> pendingPermanentDeleteItemIDs_;
  PermanentDeleteOrigin permanentDeleteOrigin_ = PermanentDeleteOrigin::selection;
  // Failures of the first pass of a deletion, reported again with those of the second.
  std::int64_t permanentDeleteEarlierFailures_ = 0;
  std::optional<std::string> warningMessage_;
  MessageSource warningMessageSource_ = MessageSource::other;
  std::shared_ptr<GIFExportProgress> gifExportProgress_;
  std::optional<IncompleteWidthCaptureAlert> incompleteWidthCaptureAlert_;
  std::optional<std::string> errorMessage_;
  MessageSource errorMessageSource_ = MessageSource::other;
  std::optional<std::string> recentlyCapturedItemID_;
  std::string searchText_;
  SmartFolder selectedFolder_ = SmartFolder::recent;
  bool isViewingSites_ = false;
  std::optional<std::string> selectedDomain_;
  std::set<std::string> selectedTags_;
  bool untaggedOnly_ = false;
  bool tagFilterMatchAll_ = false;
  FolderNavigationHistory folderNavigationHistory_;
  std::string recentCaptureToken_;
  // Set while the library location is unconfirmed; blocks every write. The start-up road that
  // resolves the folder's bookmark sets it.
  std::optional<std::string> bookmarkResolveFailure_;
  std::optional<std::string> readOnlyMessage_;
  // Start-up state: the lock, its conflict and which start-up alerts were shown.
  bool libraryIsInTrash_ = false;
  bool libraryFolderIsMissing_ = false;
  std::unique_ptr<LibraryLock> libraryLock_;
  std::optional<LibraryLockInfo> currentLockInfo_;
  std::optional<StartupLockConflict> startupLockConflict_;
  bool didPresentDuplicateInstanceAlert_ = false;
  bool didPresentBookmarkAlert_ = false;
  // While the Trash is searched; the library-folder alert asked for meanwhile waits, with what
  // comes after it.
  bool isLookingInTrash_ = false;
  std::optional<std::function<void()>> bookmarkAlertAfterTrashLookup_;
  bool didPresentLockAlert_ = false;
  bool didStartMaintenance_ = false;
  sigc::signal<void(const StartupAlert&)> startupAlertRequested_;
  sigc::signal<void(const FolderPanelRequest&)> folderPanelRequested_;

  sigc::signal<void(Property)> propertyChanged_;
  sigc::signal<void(std::int64_t)> searchFocusTokenChanged_;
  sigc::signal<void(const std::string&, const std::optional<std::string>&)> captureRequested_;
  sigc::signal<void(const std::string&)> localWaitingCaptureRequested_;
  sigc::signal<void()> readOnlyChanged_;
  sigc::signal<void(const std::string&)> readOnlyAlertRequested_;
  sigc::signal<void(const std::string&, const std::vector<PreviewSource>&,
                    std::optional<std::size_t>)>
      previewRequested_;
  sigc::signal<void()> siteRecordsChanged_;
};

}  // namespace kvn
