#include "KVNCore/Library/LibraryStore.hpp"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <system_error>

#include "KVNPlatform/Files/AtomicFileIO.hpp"
#include "KVNPlatform/Files/BoundedFileReader.hpp"
#include "KVNCore/Library/CaptureTextFileNaming.hpp"
#include "KVNCore/Records/LibraryDataLimits.hpp"
#include "KVNCore/Records/LibraryPathPolicy.hpp"

// Deleting whole items and single generations of an item.

namespace kvn {

namespace {

// The position of the latest successful generation: the last one in list order that succeeded
// and has an image path.
std::optional<std::size_t> latestSuccessfulIndex(const std::vector<CaptureGeneration>& captures) {
  for (std::size_t index = captures.size(); index-- > 0;) {
    if (captures[index].captureStatus == CaptureStatus::succeeded && captures[index].path) {
      return index;
    }
  }
  return std::nullopt;
}

// The generation's image file names: its PC image, its tablet and smartphone images and its
// videos, absent ones left out.
std::vector<std::string> imageFileNames(const CaptureGeneration& generation) {
  std::vector<std::string> names;
  if (generation.path) names.push_back(*generation.path);
  if (generation.variants) {
    for (const auto& variant : {generation.variants->tablet, generation.variants->sp}) {
      if (variant && variant->path) names.push_back(*variant->path);
    }
  }
  for (const VideoAsset& video : generation.videos) names.push_back(video.path);
  return names;
}

// The last generation in list order for which `field` gives a value.
template <typename Field>
auto lastPresent(const std::vector<CaptureGeneration>& captures, Field field)
    -> std::remove_cvref_t<decltype(field(captures.front()))> {
  for (auto it = captures.rbegin(); it != captures.rend(); ++it) {
    if (const auto& value = field(*it)) return value;
  }
  return std::nullopt;
}

// True when the bytes are well-formed UTF-8.
bool isValidUTF8(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > static_cast<std::size_t>(INT32_MAX)) return false;
  const auto length = static_cast<int32_t>(bytes.size());
  int32_t index = 0;
  while (index < length) {
    UChar32 codePoint;
    U8_NEXT(bytes.data(), index, length, codePoint);
    if (codePoint < 0) return false;
  }
  return true;
}

}  // namespace

LibraryStore::DeleteOutcome LibraryStore::deleteItem(std::string_view id) const {
  const std::filesystem::path folder = itemDirectoryURL(id);
  if (!AtomicFileIO::entryExists(folder)) return DeleteOutcome::movedToTrash;
  try {
    if (fileManager().trashItem(folder) == TrashMove::notYetFlushed) {
      return DeleteOutcome::movedToTrashNotYetFlushed;
    }
  } catch (const std::exception&) {
    // Gone although the move failed (removed meanwhile by another program): the failure is the
    // caller's to report, and there is nothing left to delete for good.
    if (!AtomicFileIO::entryExists(folder)) throw;
    // Nothing has been deleted. Removing the item for good is the user's decision, which the
    // caller asks for before it calls deleteItemPermanently.
    throw LibraryStoreError::trashRefused(std::string(id));
  }
  return DeleteOutcome::movedToTrash;
}

LibraryStore::DeleteOutcome LibraryStore::deleteItemPermanently(std::string_view id) const {
  if (!LibraryPathPolicy::isSafeComponent(id)) throw LibraryStoreError::unsafePathComponent();
  std::optional<RootFolder> opened;
  try {
    opened = openLibrary();
  } catch (const std::system_error& error) {
    // Without a library folder there is no item to delete.
    if (error.code() == std::errc::no_such_file_or_directory ||
        error.code() == std::errc::not_a_directory) {
      return DeleteOutcome::permanentlyDeleted;
    }
    throw;
  }
  const RootFolder& library = *opened;
  const std::filesystem::path folder = itemFolder(library, id);
  if (fileManager().kindOfEntryAt(library, folder) == FileKind::missing) {
    return DeleteOutcome::permanentlyDeleted;
  }
  // The folder leaves the items in one rename, flushed, before its removal starts: should the
  // removal stop halfway, what is left is a ".tmp-" leftover for the sweep, never an item folder
  // without its record or a record that names files already removed.
  const std::filesystem::path aside = folder.parent_path() / AtomicFileIO::makeTemporaryFileName();
  fileManager().moveExclusiveAt(library, folder, aside);
  fileManager().synchronizeDirectoryBestEffortAt(library, folder.parent_path());
  fileManager().removeItemAt(library, aside);
  return DeleteOutcome::permanentlyDeleted;
}

bool LibraryStore::itemExists(std::string_view id) const {
  try {
    return AtomicFileIO::entryExists(itemDirectoryURL(id));
  } catch (const LibraryStoreError&) {
    return false;
  }
}

ItemMetadata LibraryStore::deleteGeneration(std::string_view itemID,
                                            std::string_view generationPath) const {
  ItemMetadata item = loadItem(itemID);
  const auto found = std::find_if(
      item.captures.begin(), item.captures.end(),
      [&](const CaptureGeneration& generation) { return generation.path == generationPath; });
  if (found == item.captures.end()) return item;
  const auto index = static_cast<std::size_t>(found - item.captures.begin());
  return deleteGeneration(itemID, std::move(item), index);
}

ItemMetadata LibraryStore::deleteGeneration(std::string_view itemID, std::int64_t generationIndex,
                                            Date expectedCapturedAt) const {
  ItemMetadata item = loadItem(itemID);
  if (generationIndex < 0 || static_cast<std::uint64_t>(generationIndex) >= item.captures.size()) {
    return item;
  }
  const auto index = static_cast<std::size_t>(generationIndex);
  const CaptureGeneration& generation = item.captures[index];
  // Generations with a path are deleted by path only; the date guards against a record that
  // changed since the caller showed it.
  if (generation.path || generation.captureStatus != CaptureStatus::failed ||
      generation.capturedAt != expectedCapturedAt) {
    return item;
  }
  return deleteGeneration(itemID, std::move(item), index);
}

ItemMetadata LibraryStore::deleteGeneration(std::string_view itemID, ItemMetadata item,
                                            std::size_t generationIndex) const {
  // The last generation is never deleted; the item itself must be deleted instead.
  if (item.captures.size() < 2 || generationIndex >= item.captures.size()) return item;
  const bool wasLatest = latestSuccessfulIndex(item.captures) == generationIndex;

  const CaptureGeneration deleted = item.captures[generationIndex];
  item.captures.erase(item.captures.begin() + static_cast<std::ptrdiff_t>(generationIndex));
  std::vector<std::string> names = imageFileNames(deleted);
  if (deleted.ogImageFile) names.push_back(*deleted.ogImageFile);
  const std::optional<std::string> textName = CaptureTextFileNaming::fileName(deleted);
  if (textName) names.push_back(*textName);

  const CaptureGeneration& last = item.captures.back();
  item.capture = summaryPointingAtLatestSuccess(
      item, wasLatest ? std::nullopt : item.capture.thumbPath, last.captureStatus,
      last.failureReason, item.capture.truncated, last.capturedAt);
  if (wasLatest) {
    item.ogp = lastPresent(item.captures, [](const CaptureGeneration& g) { return g.ogp; });
    item.description =
        lastPresent(item.captures, [](const CaptureGeneration& g) { return g.pageDescription; });
    item.content = restoredContent(itemID, item.latestSuccessfulGeneration());
  }
  if (deleted.ogImageFile && item.ogImage == deleted.ogImageFile) {
    item.ogImage =
        lastPresent(item.captures, [](const CaptureGeneration& g) { return g.ogImageFile; });
  }

  const RootFolder library = openLibrary();
  std::vector<std::filesystem::path> removable =
      removableUnreferencedFiles(library, itemID, names, item);
  // Body text files are named by no record, so the deleted generation's text name always comes
  // back as unreferenced. A remaining generation whose path gives the same number (capture-pc.png
  // and capture-pc@1.png both read text@1.txt) still needs that file.
  if (textName) {
    const std::string textKey = LibraryPathPolicy::nameKey(*textName);
    const bool stillUsed =
        std::any_of(item.captures.begin(), item.captures.end(), [&](const CaptureGeneration& g) {
          const auto name = CaptureTextFileNaming::fileName(g);
          return name && LibraryPathPolicy::nameKey(*name) == textKey;
        });
    if (stillUsed) {
      const std::filesystem::path textPath = itemFile(library, itemID, *textName);
      std::erase(removable, textPath);
    }
  }

  saveItem(item);
  for (const auto& path : removable) removeRegularFileIfPresent(library, path);
  return item;
}

std::optional<ContentMetadata> LibraryStore::restoredContent(
    std::string_view itemID, const std::optional<CaptureGeneration>& generation) const {
  if (!generation) return std::nullopt;
  const std::optional<std::string> name = CaptureTextFileNaming::fileName(*generation);
  if (!name) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  try {
    const RootFolder library = openLibrary();
    bytes = BoundedFileReader::read(library, itemFile(library, itemID, *name),
                                    LibraryDataLimits::maximumTextUTF8Bytes);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  if (bytes.empty() || !isValidUTF8(bytes)) return std::nullopt;
  return ContentMetadata{.bodyText = std::string(bytes.begin(), bytes.end()),
                         .extractedBy = ContentExtractor::dom};
}

bool LibraryStore::losesSearchContentWhenDeletingGeneration(
    std::string_view itemID, std::string_view generationPath) const {
  std::optional<ItemMetadata> item;
  try {
    item = loadItem(itemID);
  } catch (const std::exception&) {
    return false;
  }
  if (!item->content || !item->content->bodyText || item->content->bodyText->empty()) {
    return false;
  }
  std::vector<CaptureGeneration>& captures = item->captures;
  const auto found = std::find_if(
      captures.begin(), captures.end(),
      [&](const CaptureGeneration& generation) { return generation.path == generationPath; });
  if (found == captures.end()) return false;
  const auto index = static_cast<std::size_t>(found - captures.begin());
  if (latestSuccessfulIndex(captures) != index) return false;
  captures.erase(found);
  return !restoredContent(itemID, item->latestSuccessfulGeneration());
}

}  // namespace kvn
