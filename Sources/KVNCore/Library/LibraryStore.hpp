#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "KVNCore/Records/CaptureAttempt.hpp"
#include "KVNCore/Records/CaptureWidths.hpp"
#include "KVNPlatform/Base/Date.hpp"
#include "KVNPlatform/Files/FileManager.hpp"
#include "KVNPlatform/Files/FolderListing.hpp"
#include "KVNPlatform/Files/RootFolder.hpp"
#include "KVNCore/Records/ItemMetadata.hpp"
#include "KVNCore/Records/KVNJSON.hpp"
#include "KVNCore/Records/LibraryDataLimits.hpp"
#include "KVNCore/Library/LibraryStoreError.hpp"
#include "KVNCore/URL/URLComponents.hpp"

namespace kvn {

// The one gateway to the item folders of a library:
//
//   <library>/items/<id>/metadata.json    the item record
//   <library>/items/<id>/<file name>      its images, body texts, videos, card thumbnail
//
// It reads an item record with every size, shape and safety test and writes it back atomically,
// merged into the stored object so that keys written by a newer version survive. Every file
// operation is made beneath the library folder, opened once per operation, and never passes
// through a symbolic link, so a folder swapped for a link cannot redirect a write. A new item's
// folder is built under a ".tmp-" name and appears under its id in one rename, so a crash never
// leaves an item folder without a record; folders are flushed after every creation and rename
// that a reported change depends on, so it survives a power cut on any file system. The store keeps
// no cache and takes no lock: every operation reads the disk anew, its callers use it from the
// main thread one operation after the other, and the library lock keeps other writers out.
// Failures are exceptions: LibraryStoreError, or the platform's own (std::system_error from the
// file manager, the JSON parser's error, DecodingError, the atomic writer's error).
class LibraryStore {
 public:
  // Returns a fresh random UUID text; supplies the suffix of new item ids.
  using UUIDProvider = std::function<std::string()>;

  // The result of a full scan of the items folder.
  struct LoadResult {
    // The items read, newest capture first.
    std::vector<ItemMetadata> items;
    // Entries reported as folders that yielded no item: links, entries that are not real
    // folders, and folders whose record cannot be read (newer schemas included).
    std::int64_t skippedCount = 0;
    // Items refused because their "schemaVersion" is newer than this program reads.
    std::int64_t newerSchemaCount = 0;
    // The highest such version; none when `newerSchemaCount` is 0.
    std::optional<std::int64_t> newestUnsupportedSchemaVersion;
    // The scan stopped early or could not look at the folder; `items` may be incomplete.
    bool limitReached = false;

    // Skipped items that are not of a newer schema; never negative.
    std::int64_t unreadableCount() const;
  };

  // The outcome of registering a URL as waiting for capture.
  struct WaitingRegistration {
    ItemMetadata item;
    // A new item was made for the URL.
    bool created = false;
    // The existing item was already waiting; nothing was written.
    bool alreadyWaiting = false;
  };

  // Nothing is touched on disk. The default provider makes a new random UUID on every call.
  explicit LibraryStore(std::filesystem::path libraryURL,
                        FileManager& fileManager = FileManager::standard());
  LibraryStore(std::filesystem::path libraryURL, FileManager& fileManager,
               UUIDProvider itemIDUUIDProvider);

  const std::filesystem::path& libraryURL() const { return libraryURL_; }
  std::filesystem::path itemsURL() const { return libraryURL_ / "items"; }
  FileManager& fileManager() const { return *fileManager_; }

  // ---- Folder layout, loading and saving ----

  // Creates the items folder when missing. Throws unsafePathComponent when "items" is a link or
  // not a folder; failures of the file system pass on.
  void ensureLibraryExists() const;

  // The item folder of an id. Throws unsafePathComponent for an unsafe id, a path leaving the
  // library, or an "items" or item folder that exists but is not a real folder (a link
  // included). A missing folder is accepted.
  std::filesystem::path itemDirectoryURL(std::string_view id) const;
  // The item's "metadata.json", with the tests of itemDirectoryURL.
  std::filesystem::path metadataURL(std::string_view id) const;
  // A file of the item folder. Also throws unsafePathComponent for a name that is not a safe
  // component, for "metadata.json" in any letter case and for names beginning ".tmp-".
  std::filesystem::path imageURL(std::string_view id, std::string_view fileName) const;
  std::filesystem::path videoURL(std::string_view id, std::string_view fileName) const {
    return imageURL(id, fileName);
  }

  // Reads and decodes the item's record, always from disk.
  ItemMetadata loadItem(std::string_view id) const;
  // Validates the record, merges it into its preserved object and writes "metadata.json"
  // atomically. A failure before the final write leaves the old file untouched.
  void saveItem(const ItemMetadata& item) const;
  // Removes the entry when it is a regular file; folders, links, missing entries and failed
  // removals are passed over silently.
  void removeRegularFileIfPresent(const std::filesystem::path& path) const noexcept;

  // Shared steps of loading, used by the scan and by every change of an item.
  // The bytes of the item's "metadata.json", read without following a link and within the size
  // limit; a refusal of the bounded reader becomes metadataTooLarge, other errors pass on.
  std::vector<std::uint8_t> readMetadataData(std::string_view id) const;
  // The record from the bytes of the item folder `id`, with its preserved object filled; every
  // test of the stored form runs in a fixed order and the first failure decides.
  ItemMetadata decodeItem(std::string_view id, std::span<const std::uint8_t> data) const;
  // The stored object without the keys this program retired. Takes the object by value, so a
  // caller that no longer needs it moves it in instead of copying the whole record.
  static JSON retiredMetadataKeysRemoved(JSON object);

  // ---- Scan, lookups and waiting registration ----

  // Loads every item within the limits; never throws. A failure in one item never stops the
  // scan; only the limits do, and then `limitReached` is set.
  LoadResult loadAllItems(
      std::int64_t maximumItems = LibraryDataLimits::maximumLoadedLibraryItems,
      std::int64_t maximumMetadataBytes = LibraryDataLimits::maximumLoadedLibraryMetadataBytes,
      std::int64_t maximumScannedEntries = LibraryDataLimits::maximumScannedLibraryEntries) const;
  // The same scan with the records read and decoded by `workerCount` threads at once (the
  // calling thread among them), for a caller off the main thread that wants the load to use the
  // machine's cores. The result is the one-thread result, item for item and count for count.
  // The file manager must allow calls from several threads. When `stop` is requested the scan
  // ends early, with `limitReached` set.
  LoadResult loadAllItems(std::int64_t maximumItems, std::int64_t maximumMetadataBytes,
                          std::int64_t maximumScannedEntries, unsigned workerCount,
                          std::stop_token stop = {}) const;

  // The first item of a full scan (default limits) whose URL names the same page; never throws.
  std::optional<ItemMetadata> findItem(std::string_view url) const;
  // The first item of the list whose URL names the same page; never throws.
  static std::optional<ItemMetadata> findItem(std::string_view url,
                                              const std::vector<ItemMetadata>& among);
  // As findItem, but throws libraryScanLimitReached when nothing matched and the scan was
  // incomplete, since the store then cannot tell that no item exists.
  std::optional<ItemMetadata> findItemForMutation(
      std::string_view url,
      std::int64_t maximumItems = LibraryDataLimits::maximumLoadedLibraryItems,
      std::int64_t maximumMetadataBytes = LibraryDataLimits::maximumLoadedLibraryMetadataBytes,
      std::int64_t maximumScannedEntries = LibraryDataLimits::maximumScannedLibraryEntries) const;
  // The candidate's record read again from disk when it still names the requested URL;
  // otherwise the item a fresh lookup finds. Reading and decoding errors pass on.
  std::optional<ItemMetadata> refreshedMatchingItem(const std::optional<ItemMetadata>& candidate,
                                                    std::string_view requestedURL) const;
  // The item to change for a URL, freshly read; none when a new item is to be made. Ensures the
  // items folder exists. With `knownItems` the candidate comes from that list and the folder is
  // not scanned; without it, from findItemForMutation. Shared by registration and ingest.
  std::optional<ItemMetadata> resolveItemToChange(
      std::string_view urlString, const std::vector<ItemMetadata>* knownItems) const;
  // The same for a URL whose normalised text the caller already made with URLNormalizer.
  std::optional<ItemMetadata> resolveItemToChangeWithNormalizedURL(
      const std::string& normalizedURL, const std::vector<ItemMetadata>* knownItems) const;

  // Puts the URL's item on the capture-waiting list, making the item when there is none.
  WaitingRegistration registerCaptureWaiting(
      std::string_view urlString, Date requestedAt,
      const std::vector<ItemMetadata>* knownItems = nullptr) const;

  // A new readable item id whose name is free in the items folder (no entry of any kind, not
  // even a dangling link).
  std::string makeAvailableItemID(std::string_view urlString) const;
  // The same for a URL already parsed with URLComponents::parse (none when it did not parse).
  std::string makeAvailableItemID(const std::optional<URLComponents>& url) const;
  // The title of a new waiting item: the host, followed by the path unless it is "/".
  static std::string defaultWaitingTitle(std::string_view urlString);

  // Removes regular files named ".tmp-..." anywhere in the library, and folders so named directly
  // in the items folder (new items never published, items whose deletion stopped), that were
  // last modified more than `age` ago; reads no more than `maximumEntries` entries of the whole
  // tree and ends at the next entry once `stop` is requested; never throws. Follows no link and
  // enters no folder of another file system mounted inside the library.
  void sweepStaleTemporaryFiles(
      std::chrono::seconds age, const std::stop_token& stop = {},
      std::int64_t maximumEntries = FolderListing::sweepBudget) const noexcept;

  // --- Ingest, deletion and videos (LibraryStoreIngest.cpp, LibraryStoreDeletion.cpp, LibraryStoreVideos.cpp)
  //
  // Every change below follows one order: read the item's "metadata.json" again, change the
  // record in memory, write each new file with AtomicFileIO::writeNew (never replacing
  // anything), save the record, and only after a successful save remove the files the saved
  // record no longer names (regular files only, failures ignored). A failure before the save
  // removes only what the operation itself created, so a crash can leave unreferenced files
  // behind but never a record that names a missing file.

  // How an item left the library. movedToTrashNotYetFlushed: the folder is in the Trash, but a
  // flush after the move failed, so a power cut may still put it back in the library.
  enum class DeleteOutcome { movedToTrash, permanentlyDeleted, movedToTrashNotYetFlushed };

  // Stores a capture attempt as a new generation of the URL's item, making the item when there
  // is none, and returns the record exactly as saved. Failed attempts become generations
  // without an image. With `knownItems` the item is looked up in that list instead of scanning
  // the folder. On failure the files this ingest wrote are removed again (the whole item folder
  // for a new item whose folder did not exist) and the stored record is unchanged.
  ItemMetadata ingest(std::string_view urlString, const CaptureAttempt& attempt,
                      std::optional<Date> scheduledFor = std::nullopt,
                      const std::vector<ItemMetadata>* knownItems = nullptr) const;

  // The number after the highest generation number that the generations' image paths carry:
  // 1 for none. Paths whose "@" is not followed by a number do not count; a number that is not
  // plain ASCII digits or does not fit 64 bits throws generationNumberOverflow.
  static std::int64_t nextGenerationNumber(const std::vector<CaptureGeneration>& captures);
  // The names an attempt would write as generation `generation`: its images, the body text
  // name of a succeeded attempt, and the Open Graph image and favicon it brings.
  static std::set<std::string> candidateFileNames(std::int64_t generation,
                                                  const CaptureAttempt& attempt);

  // Moves the item folder to the user's Trash; an id whose folder is already gone counts as
  // moved. A move whose flush failed afterwards is reported as movedToTrashNotYetFlushed, not as
  // a failure: the folder has left the library. When the Trash refuses, nothing is deleted and trashRefused is thrown: permanent
  // deletion is a separate decision the caller asks the user about (deleteItemPermanently).
  DeleteOutcome deleteItem(std::string_view id) const;
  // Removes the item folder and everything in it, for good. The folder is first renamed to a
  // ".tmp-" name, so a removal that stops midway leaves a leftover that the sweep removes, never
  // an item folder without its record. Errors of the removal pass on.
  DeleteOutcome deleteItemPermanently(std::string_view id) const;
  // True when anything exists at the item folder's path; false for an id the store refuses.
  bool itemExists(std::string_view id) const;

  // Deletes the first generation whose path is `generationPath` and returns the record as it
  // is afterwards. The last generation of an item is never deleted; an unknown path changes
  // nothing. Summary and page metadata are rebuilt from what remains; after the save the
  // generation's files that nothing else names are removed.
  ItemMetadata deleteGeneration(std::string_view itemID, std::string_view generationPath) const;
  // Deletes a failed generation without a path by its position, only when the generation there
  // still has no path, is failed and was captured at `expectedCapturedAt`.
  ItemMetadata deleteGeneration(std::string_view itemID, std::int64_t generationIndex,
                                Date expectedCapturedAt) const;
  // True when deleting the generation would leave the item without searchable body text: it is
  // the latest successful one, the item has body text, and the text of the generation that
  // would become the latest successful one cannot be read. False for any read error.
  bool losesSearchContentWhenDeletingGeneration(std::string_view itemID,
                                                std::string_view generationPath) const;

  // Records a scroll video for the generation whose path is `generationPath`, replacing the
  // generation's earlier video of the same width, and returns the record as saved. The video's
  // file is named after the first of `widths` whose points equal `width`, else after the number.
  // Throws generationNotFound when no generation has that path, and invalidMetadata (nothing
  // written) when the video breaks a video limit.
  ItemMetadata attachVideo(std::string_view itemID, std::string_view generationPath,
                           std::span<const std::uint8_t> data, std::int64_t width,
                           std::int64_t viewportHeight, double durationSeconds, std::int64_t fps,
                           Date recordedAt, const CaptureWidths& widths) const;
  // Removes the generation's video of that width; an unknown generation or width changes
  // nothing and returns the record as read.
  ItemMetadata removeVideo(std::string_view itemID, std::string_view generationPath,
                           std::int64_t width) const;

 private:
  // The first free generation number from nextGenerationNumber on: a number is taken while a
  // name the attempt would write under it is still named by the record or exists in the item
  // folder. Throws generationNumberOverflow after 5,001 taken numbers.
  std::int64_t nextAvailableGenerationNumber(const RootFolder& library, std::string_view itemID,
                                             const std::optional<ItemMetadata>& existing,
                                             const CaptureAttempt& attempt) const;
  // Writes the tablet and smartphone images into the folder (relative to the library);
  // appends each written name to `writtenFiles`.
  std::optional<CaptureVariants> writeVariants(const RootFolder& library,
                                               const std::filesystem::path& folder,
                                               std::int64_t generation,
                                               const CaptureAttempt& attempt,
                                               std::vector<std::string>& writtenFiles) const;
  // Removes what a failed ingest wrote: the whole folder of a new item, else the written files;
  // never throws.
  void cleanupPartialIngest(const RootFolder& library, const std::filesystem::path& folder,
                            const std::vector<std::string>& fileNames,
                            bool removeFolder) const noexcept;
  // The item's summary after its generations changed: the image fields point at the latest
  // successful generation (none when there is none); status and time are the caller's.
  static CaptureSummary summaryPointingAtLatestSuccess(const ItemMetadata& item,
                                                       std::optional<std::string> thumbPath,
                                                       CaptureStatus captureStatus,
                                                       std::optional<FailureReason> failureReason,
                                                       bool truncated, Date capturedAt);
  // The core of both generation deletions.
  ItemMetadata deleteGeneration(std::string_view itemID, ItemMetadata item,
                                std::size_t generationIndex) const;
  // The body text of a generation read back from its text file; none when it cannot be read.
  std::optional<ContentMetadata> restoredContent(
      std::string_view itemID, const std::optional<CaptureGeneration>& generation) const;
  // The paths, relative to the library, of those candidates that the record no longer names and
  // that may be removed at all (safe names, not the record or a temporary file).
  std::vector<std::filesystem::path> removableUnreferencedFiles(
      const RootFolder& library, std::string_view itemID,
      const std::vector<std::string>& candidates, const ItemMetadata& record) const;

 public:
  // --- end of ingest, deletion and videos

 private:
  // Throws unsafePathComponent when an entry exists at `path` and is not a real folder.
  void requireRealFolderIfPresent(const std::filesystem::path& path) const;
  void requireRealFolderIfPresent(const RootFolder& library,
                                  const std::filesystem::path& relative) const;

  // ---- Paths relative to the opened library folder ----

  // The library folder, opened for the operations beneath it; failures pass on.
  RootFolder openLibrary() const;
  // ensureLibraryExists, returning the opened library folder.
  RootFolder openLibraryCreatingItemsFolder() const;
  // The item folder of an id relative to the library, with the tests of itemDirectoryURL.
  std::filesystem::path itemFolder(const RootFolder& library, std::string_view id) const;
  // A file of a folder relative to the library, refused as imageURL refuses names.
  static std::filesystem::path fileInFolder(const std::filesystem::path& folder,
                                            std::string_view fileName);
  // A file of the item folder relative to the library, with the tests of imageURL.
  std::filesystem::path itemFile(const RootFolder& library, std::string_view id,
                                 std::string_view fileName) const;
  // The checks of saveItem made before anything is written.
  static void validateForSaving(const ItemMetadata& item);
  // The bytes of "metadata.json" for the item: merged into its preserved object and checked
  // against the limits.
  static std::string encodedRecord(const ItemMetadata& item);
  // A new empty folder "items/.tmp-<UUID>" in which a new item is built.
  std::filesystem::path createStagingFolder(const RootFolder& library) const;
  // Writes the record into the staging folder and gives the folder the item's id in one
  // exclusive rename, flushed; the staging folder is left for the caller to remove on failure.
  void publishItemFolder(const RootFolder& library, const std::filesystem::path& staging,
                         const std::string& id, const std::string& record) const;
  // removeRegularFileIfPresent for a path relative to the library.
  void removeRegularFileIfPresent(const RootFolder& library,
                                  const std::filesystem::path& relative) const noexcept;
  // The bytes of the record file `file` (relative to the library) of the item folder `id`, read
  // without following any link and within the size limit; the reading step of readMetadataData and of the scan, which
  // checks the path in its own way.
  std::vector<std::uint8_t> readMetadataFile(const RootFolder& library,
                                             const std::filesystem::path& file,
                                             std::string_view id) const;

  std::filesystem::path libraryURL_;
  FileManager* fileManager_;
  UUIDProvider itemIDUUIDProvider_;
};

}  // namespace kvn
