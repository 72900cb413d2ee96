#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <system_error>
#include <thread>

#include <glib.h>

#include "KVNCore/Text/ColorHash.hpp"
#include "KVNCore/Records/LibraryPathPolicy.hpp"
#include "KVNPlatform/Base/GLibPtr.hpp"
#include "KVNCore/Library/LibraryStore.hpp"
#include "KVNCore/Library/ReadableItemID.hpp"
#include "KVNCore/URL/URLNormalizer.hpp"

namespace kvn {

namespace {

// Host and decoded path of a URL text, when it parses with a host.
struct HostAndPath {
  std::string host;
  std::string path;
};

std::string decodedOr(const char* encoded) {
  if (!encoded) return {};
  const GCharPtr decoded(g_uri_unescape_string(encoded, nullptr));
  if (!decoded || !g_utf8_validate(decoded.get(), -1, nullptr)) return encoded;
  return decoded.get();
}

std::optional<HostAndPath> hostAndPath(std::string_view urlString) {
  const std::string text(urlString);
  // GUri reads a C string; a NUL inside the text would silently cut it short.
  if (text.find('\0') != std::string::npos) return std::nullopt;
  GError* error = nullptr;
  const GUriPtr uri(g_uri_parse(
      text.c_str(), static_cast<GUriFlags>(G_URI_FLAGS_ENCODED | G_URI_FLAGS_NON_DNS), &error));
  if (!uri) {
    g_clear_error(&error);
    return std::nullopt;
  }
  const char* host = g_uri_get_host(uri.get());
  if (!host || !*host) return std::nullopt;
  return HostAndPath{decodedOr(host), decodedOr(g_uri_get_path(uri.get()))};
}

bool hasURL(const ItemMetadata& item, const std::string& normalizedURL) {
  return URLNormalizer::normalizedTextsEqual(URLNormalizer::normalize(item.url), normalizedURL);
}

bool isTemporaryFileName(std::string_view name) {
  return name.starts_with(LibraryPathPolicy::temporaryFilePrefix);
}

}  // namespace

std::int64_t LibraryStore::LoadResult::unreadableCount() const {
  return std::max<std::int64_t>(skippedCount - newerSchemaCount, 0);
}

LibraryStore::LoadResult LibraryStore::loadAllItems(std::int64_t maximumItems,
                                                    std::int64_t maximumMetadataBytes,
                                                    std::int64_t maximumScannedEntries) const {
  return loadAllItems(maximumItems, maximumMetadataBytes, maximumScannedEntries, 1);
}

namespace {

// What the scan does with one entry of the items folder, decided by its name and kind alone.
enum class EntryStep {
  // A link: never followed, counted as skipped.
  skipLink,
  // A real folder whose name or place the store refuses: counted as skipped once the item limit
  // allows another folder.
  refuseFolder,
  // A real folder whose record is read and decoded.
  readRecord,
};

struct PlannedEntry {
  EntryStep step;
  const FileEntry* entry;
};

// What reading and decoding one record gave. Made on any worker thread; applied in scan order.
struct RecordOutcome {
  bool readFailed = false;
  std::int64_t size = 0;
  std::optional<ItemMetadata> item;
  // Set when the record was written by a newer version of the program.
  std::optional<std::int64_t> newerSchemaVersion;
};

}  // namespace

LibraryStore::LoadResult LibraryStore::loadAllItems(std::int64_t maximumItems,
                                                    std::int64_t maximumMetadataBytes,
                                                    std::int64_t maximumScannedEntries,
                                                    unsigned workerCount,
                                                    std::stop_token stop) const {
  LoadResult result;
  if (maximumItems < 1 || maximumMetadataBytes < 1 || maximumScannedEntries < 1) {
    result.limitReached = true;
    return result;
  }

  const std::filesystem::path items = itemsURL();
  const std::filesystem::path itemsInLibrary(items.filename());
  std::optional<RootFolder> library;
  std::vector<FileEntry> entries;
  try {
    try {
      library = openLibrary();
    } catch (const std::system_error& error) {
      // No library folder, or a file in its place: there is no items folder to scan.
      if (error.code() == std::errc::no_such_file_or_directory ||
          error.code() == std::errc::not_a_directory) {
        return result;
      }
      throw;
    }
    const FileKind kind = fileManager_->kindOfEntryAt(*library, itemsInLibrary);
    if (kind == FileKind::missing) return result;
    if (kind != FileKind::directory) {
      result.limitReached = true;
      return result;
    }
    entries = fileManager_->contentsOfDirectoryAt(*library, itemsInLibrary);
  } catch (const std::exception&) {
    result.limitReached = true;
    return result;
  }

  // The folder tests that metadataURL makes for every id are made once for the whole scan:
  // "items" was found above to be a real folder, and whether it lies inside the library does
  // not depend on the entry. Each entry is then checked by its text alone (see below).
  bool itemsInsideLibrary = false;
  try {
    itemsInsideLibrary = LibraryPathPolicy::isContained(items, libraryURL_);
  } catch (const std::exception&) {
    itemsInsideLibrary = false;
  }

  // The entries the scan looks at, in listing order, within the scanned-entry limit.
  std::vector<PlannedEntry> plan;
  std::int64_t entriesSeen = 0;
  bool scannedEntryLimitReached = false;
  for (const FileEntry& entry : entries) {
    if (entry.name.empty() || entry.name.starts_with('.')) continue;
    if (entriesSeen + 1 > maximumScannedEntries) {
      scannedEntryLimitReached = true;
      break;
    }
    ++entriesSeen;
    if (entry.kind == FileKind::symbolicLink) {
      plan.push_back({EntryStep::skipLink, &entry});
    } else if (entry.kind == FileKind::directory) {
      // The listing reported a real folder, not a link, so with a name that is one safe
      // component the item folder lies directly inside "items" and resolving its path would
      // find nothing more; the record inside it is opened without following a link. An unsafe
      // name or an "items" folder outside the library makes the entry unreadable, as loadItem
      // refuses it.
      const bool readable = itemsInsideLibrary && LibraryPathPolicy::isSafeComponent(entry.name);
      plan.push_back({readable ? EntryStep::readRecord : EntryStep::refuseFolder, &entry});
    }
  }

  const auto readRecord = [&](const FileEntry& entry) {
    RecordOutcome outcome;
    std::vector<std::uint8_t> data;
    try {
      data = readMetadataFile(*library,
                              itemsInLibrary / entry.name / LibraryPathPolicy::metadataFileName,
                              entry.name);
    } catch (...) {
      outcome.readFailed = true;
      return outcome;
    }
    outcome.size = static_cast<std::int64_t>(data.size());
    try {
      outcome.item = decodeItem(entry.name, data);
    } catch (const LibraryStoreError& error) {
      if (error.errorCase() == LibraryStoreError::Case::newerSchema) {
        outcome.newerSchemaVersion = error.version();
      }
    } catch (...) {
      // Any other failure to decode leaves the record unreadable.
    }
    return outcome;
  };

  // The workers read and decode the records in scan order as far as they get, while this thread
  // applies every entry in scan order, as one thread would have met it, waiting for a record's
  // outcome where it must. Once a limit ends the scan, the workers read nothing more. With one
  // worker, this thread reads each record itself when it comes to it.
  const std::size_t workers = std::max(1u, workerCount);
  std::vector<std::unique_ptr<RecordOutcome>> outcomes(plan.size());
  const std::unique_ptr<std::atomic<bool>[]> ready(new std::atomic<bool>[plan.size()]());
  std::atomic<std::size_t> next{0};
  std::atomic<bool> finished{false};
  const auto work = [&] {
    for (std::size_t i = next++; i < plan.size(); i = next++) {
      if (plan[i].step == EntryStep::readRecord && !finished && !stop.stop_requested()) {
        outcomes[i] = std::make_unique<RecordOutcome>(readRecord(*plan[i].entry));
      }
      ready[i].store(true, std::memory_order_release);
      ready[i].notify_one();
    }
  };
  std::vector<std::jthread> helpers;
  if (workers > 1) {
    for (std::size_t i = 0; i < std::min(workers, plan.size()); ++i) helpers.emplace_back(work);
  }

  // Room for every record at once: growing the list on the way moves each record it holds.
  result.items.reserve(std::min<std::size_t>(plan.size(), static_cast<std::size_t>(maximumItems)));
  std::int64_t bytesRead = 0;
  bool stopped = false;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const PlannedEntry& planned = plan[i];
    if (planned.step == EntryStep::skipLink) {
      ++result.skippedCount;
      continue;
    }
    if (static_cast<std::int64_t>(result.items.size()) >= maximumItems) {
      result.limitReached = true;
      stopped = true;
      break;
    }
    if (planned.step == EntryStep::refuseFolder) {
      ++result.skippedCount;
      continue;
    }
    if (helpers.empty()) {
      outcomes[i] = std::make_unique<RecordOutcome>(readRecord(*planned.entry));
    } else {
      ready[i].wait(false, std::memory_order_acquire);
    }
    if (stop.stop_requested() || !outcomes[i]) {
      result.limitReached = true;
      stopped = true;
      break;
    }
    // Taken out of the table, so that the record's memory goes with it once applied.
    const std::unique_ptr<RecordOutcome> taken = std::move(outcomes[i]);
    RecordOutcome& outcome = *taken;
    if (outcome.readFailed) {
      ++result.skippedCount;
      continue;
    }
    if (bytesRead + outcome.size > maximumMetadataBytes) {
      result.limitReached = true;
      stopped = true;
      break;
    }
    bytesRead += outcome.size;
    if (outcome.item) {
      result.items.push_back(std::move(*outcome.item));
      continue;
    }
    ++result.skippedCount;
    if (outcome.newerSchemaVersion) {
      ++result.newerSchemaCount;
      result.newestUnsupportedSchemaVersion =
          std::max(result.newestUnsupportedSchemaVersion.value_or(*outcome.newerSchemaVersion),
                   *outcome.newerSchemaVersion);
    }
  }
  finished = true;
  helpers.clear();
  if (scannedEntryLimitReached && !stopped) result.limitReached = true;

  // Newest capture first, equal dates in scan order. The order is worked out on positions and
  // each record moved once, since moving whole records in a sort costs more than the sort.
  std::vector<std::size_t> order(result.items.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t first, std::size_t second) {
    return result.items[first].capture.capturedAt > result.items[second].capture.capturedAt;
  });
  std::vector<ItemMetadata> sorted;
  sorted.reserve(order.size());
  for (std::size_t position : order) sorted.push_back(std::move(result.items[position]));
  result.items = std::move(sorted);
  return result;
}

namespace {

std::optional<ItemMetadata> findItemWithNormalizedURL(const std::string& normalized,
                                                      const std::vector<ItemMetadata>& among) {
  const auto found = std::find_if(among.begin(), among.end(), [&](const ItemMetadata& item) {
    return hasURL(item, normalized);
  });
  if (found == among.end()) return std::nullopt;
  return *found;
}

// The item of the scan whose URL normalises to `normalized`; throws libraryScanLimitReached
// when none matched and the scan was incomplete.
std::optional<ItemMetadata> findItemInScan(const std::string& normalized,
                                           const LibraryStore::LoadResult& scan) {
  if (auto item = findItemWithNormalizedURL(normalized, scan.items)) return item;
  if (scan.limitReached) throw LibraryStoreError::libraryScanLimitReached();
  return std::nullopt;
}

}  // namespace

std::optional<ItemMetadata> LibraryStore::findItem(std::string_view url,
                                                   const std::vector<ItemMetadata>& among) {
  return findItemWithNormalizedURL(URLNormalizer::normalize(url), among);
}

std::optional<ItemMetadata> LibraryStore::findItem(std::string_view url) const {
  return findItem(url, loadAllItems().items);
}

std::optional<ItemMetadata> LibraryStore::findItemForMutation(
    std::string_view url, std::int64_t maximumItems, std::int64_t maximumMetadataBytes,
    std::int64_t maximumScannedEntries) const {
  return findItemInScan(URLNormalizer::normalize(url),
                        loadAllItems(maximumItems, maximumMetadataBytes, maximumScannedEntries));
}

std::optional<ItemMetadata> LibraryStore::refreshedMatchingItem(
    const std::optional<ItemMetadata>& candidate, std::string_view requestedURL) const {
  if (!candidate) return std::nullopt;
  ItemMetadata fresh = loadItem(candidate->id);
  if (hasURL(fresh, URLNormalizer::normalize(requestedURL))) return fresh;
  // The item was changed to another URL meanwhile; look for the requested one afresh.
  return findItemForMutation(requestedURL);
}

std::optional<ItemMetadata> LibraryStore::resolveItemToChange(
    std::string_view urlString, const std::vector<ItemMetadata>* knownItems) const {
  return resolveItemToChangeWithNormalizedURL(URLNormalizer::normalize(urlString), knownItems);
}

std::optional<ItemMetadata> LibraryStore::resolveItemToChangeWithNormalizedURL(
    const std::string& normalizedURL, const std::vector<ItemMetadata>* knownItems) const {
  ensureLibraryExists();
  const std::optional<ItemMetadata> candidate =
      knownItems ? findItemWithNormalizedURL(normalizedURL, *knownItems)
                 : findItemInScan(normalizedURL, loadAllItems());
  if (!candidate) return std::nullopt;
  ItemMetadata fresh = loadItem(candidate->id);
  if (hasURL(fresh, normalizedURL)) return fresh;
  // The item was changed to another URL meanwhile; look for the requested one afresh.
  return findItemInScan(normalizedURL, loadAllItems());
}

std::string LibraryStore::makeAvailableItemID(std::string_view urlString) const {
  return makeAvailableItemID(URLComponents::parse(urlString));
}

std::string LibraryStore::makeAvailableItemID(const std::optional<URLComponents>& url) const {
  const std::filesystem::path items = itemsURL();
  return ReadableItemID::makeAvailable(url, itemIDUUIDProvider_,
                                       [&](const std::string& candidate) {
                                         return fileManager_->kindOfEntry(items / candidate) ==
                                                FileKind::missing;
                                       });
}

std::string LibraryStore::defaultWaitingTitle(std::string_view urlString) {
  const auto parts = hostAndPath(urlString);
  if (!parts) return std::string(urlString);
  const std::string path = parts->path.empty() ? "/" : parts->path;
  if (path == "/") return parts->host;
  return parts->host + path;
}

LibraryStore::WaitingRegistration LibraryStore::registerCaptureWaiting(
    std::string_view urlString, Date requestedAt,
    const std::vector<ItemMetadata>* knownItems) const {
  std::optional<ItemMetadata> existing = resolveItemToChange(urlString, knownItems);
  if (existing) {
    if (existing->isCaptureWaiting()) {
      return WaitingRegistration{std::move(*existing), false, true};
    }
    existing->captureWaitingAt = requestedAt;
    saveItem(*existing);
    return WaitingRegistration{std::move(*existing), false, false};
  }

  std::optional<std::string> color;
  if (const auto parts = hostAndPath(urlString)) color = ColorHash::hexColor(parts->host);
  ItemMetadata item{.schemaVersion = ItemMetadata::currentSchemaVersion,
                    .id = makeAvailableItemID(urlString),
                    .url = std::string(urlString),
                    .title = defaultWaitingTitle(urlString),
                    .color = std::move(color),
                    .capture = CaptureSummary{.captureStatus = CaptureStatus::pending,
                                              .truncated = false,
                                              .capturedAt = requestedAt},
                    .captureWaitingAt = requestedAt};
  saveItem(item);
  return WaitingRegistration{std::move(item), true, false};
}

void LibraryStore::sweepStaleTemporaryFiles(std::chrono::seconds age, const std::stop_token& stop,
                                            std::int64_t maximumEntries) const noexcept {
  try {
    const Date cutoff =
        std::chrono::time_point_cast<Date::duration>(std::chrono::system_clock::now() - age);
    const RootFolder library = openLibrary();
    // Folders of another file system (a mount point inside the library) are not entered: what
    // is mounted there is not the library's to clean. Links are never followed, since every
    // folder is listed beneath the opened library.
    const std::uint64_t device = library.device();
    const std::filesystem::path items = itemsURL().filename();
    // Paths relative to the library; the empty path is the library itself.
    std::deque<std::filesystem::path> folders{std::filesystem::path()};
    // The entries of the whole tree still to be read: a huge or looping tree cannot make the
    // sweep run long.
    std::int64_t budget = maximumEntries;
    bool listedLibrary = false;
    while (!folders.empty()) {
      const std::filesystem::path folder = folders.front();
      folders.pop_front();
      FolderContents contents;
      try {
        contents = fileManager_->budgetedContentsOfDirectoryAt(library, folder, budget, stop);
      } catch (const std::exception&) {
        if (!listedLibrary) return;
        continue;  // An unreadable subfolder is passed over; the rest is still swept.
      }
      listedLibrary = true;
      budget -= contents.namesRead;
      for (const FileEntry& entry : contents.entries) {
        if (stop.stop_requested()) return;
        const std::filesystem::path path = folder / entry.name;
        const bool stale = isTemporaryFileName(entry.name) && entry.modificationDate < cutoff;
        try {
          if (entry.kind == FileKind::directory && entry.device != device) {
            continue;
          } else if (entry.kind == FileKind::directory && folder == items && stale) {
            // A new item that was never published, or an item whose deletion stopped.
            fileManager_->removeItemAt(library, path);
          } else if (entry.kind == FileKind::directory) {
            folders.push_back(path);
          } else if (entry.kind == FileKind::regularFile && stale) {
            fileManager_->removeFileAt(library, path);
          }
        } catch (const std::exception&) {
          // Another sweep or the writer itself may have removed it first.
        }
      }
      // The budget is spent, or the program is quitting.
      if (!contents.complete) return;
    }
  } catch (...) {
    // The sweep is housekeeping; nothing it meets may stop the caller.
  }
}

}  // namespace kvn
