#include "KVNCore/Library/LibraryStore.hpp"

#include <glib.h>

#include <algorithm>
#include <cctype>
#include <memory>

#include "KVNPlatform/Base/GLibPtr.hpp"
#include "KVNPlatform/Files/AtomicFileIO.hpp"
#include "KVNCore/Library/CaptureFileNaming.hpp"
#include "KVNCore/Records/LibraryDataLimits.hpp"

// The scroll videos of a generation: at most one per width, stored beside its images.

namespace kvn {

namespace {

constexpr std::string_view kVideoPrefix = "video-";
constexpr std::string_view kVideoExtension = "mp4";

// The label of a video's width: the raw text of the first configured width (PC, tablet,
// smartphone) whose points equal it; else the number itself.
std::string videoLabel(std::int64_t width, const CaptureWidths& widths) {
  if (const auto named = widths.widthWithPoints(width)) return std::string(named->rawValue());
  return std::to_string(width);
}

// A new random UUID in its 36-character upper-case hyphenated text form.
std::string newUUIDText() {
  const GCharPtr text(g_uuid_string_random());
  std::string result(text.get());
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return result;
}

CaptureGeneration* generationWithPath(ItemMetadata& item, std::string_view generationPath) {
  const auto found = std::find_if(
      item.captures.begin(), item.captures.end(),
      [&](const CaptureGeneration& generation) { return generation.path == generationPath; });
  return found == item.captures.end() ? nullptr : &*found;
}

}  // namespace

ItemMetadata LibraryStore::attachVideo(std::string_view itemID, std::string_view generationPath,
                                       std::span<const std::uint8_t> data, std::int64_t width,
                                       std::int64_t viewportHeight, double durationSeconds,
                                       std::int64_t fps, Date recordedAt,
                                       const CaptureWidths& widths) const {
  ItemMetadata item = loadItem(itemID);
  CaptureGeneration* generation = generationWithPath(item, generationPath);
  // The generation was deleted since the recording started; the record itself is fine.
  if (generation == nullptr) throw LibraryStoreError::generationNotFound(std::string(itemID));

  std::optional<std::string> replacedName;
  const auto previous =
      std::find_if(generation->videos.begin(), generation->videos.end(),
                   [&](const VideoAsset& video) { return video.width == width; });
  if (previous != generation->videos.end()) {
    replacedName = previous->path;
    generation->videos.erase(previous);
  }

  // While a video is being replaced its old file still exists, so a replacement under the
  // plain name takes a UUID name, and the next one takes the plain name again.
  const std::string label = videoLabel(width, widths);
  std::string name = CaptureFileNaming::generationFileName(
      std::string(kVideoPrefix) + label, CaptureFileNaming::generation(*generation->path),
      kVideoExtension);
  const RootFolder library = openLibrary();
  std::filesystem::path destination = itemFile(library, itemID, name);
  if (fileManager().kindOfEntryAt(library, destination) != FileKind::missing) {
    name = std::string(kVideoPrefix) + label + "-" + newUUIDText() + "." +
           std::string(kVideoExtension);
    destination = itemFile(library, itemID, name);
  }

  const VideoAsset asset{.path = name,
                         .width = width,
                         .viewportHeight = viewportHeight,
                         .durationSeconds = durationSeconds,
                         .fps = fps,
                         .byteSize = static_cast<std::int64_t>(data.size()),
                         .recordedAt = recordedAt};
  if (!LibraryDataLimits::isValid(asset)) {
    throw LibraryStoreError::invalidMetadata(std::string(itemID));
  }

  AtomicFileIO::writeNew(data, library, destination, fileManager());
  generation->videos.push_back(asset);
  std::stable_sort(generation->videos.begin(), generation->videos.end(),
                   [](const VideoAsset& a, const VideoAsset& b) { return a.width < b.width; });

  const std::vector<std::filesystem::path> removable =
      replacedName ? removableUnreferencedFiles(library, itemID, {*replacedName}, item)
                   : std::vector<std::filesystem::path>{};
  try {
    saveItem(item);
  } catch (...) {
    // The record on disk still names the replaced video; only the new file goes.
    removeRegularFileIfPresent(library, destination);
    throw;
  }
  for (const auto& path : removable) removeRegularFileIfPresent(library, path);
  return item;
}

ItemMetadata LibraryStore::removeVideo(std::string_view itemID, std::string_view generationPath,
                                       std::int64_t width) const {
  ItemMetadata item = loadItem(itemID);
  CaptureGeneration* generation = generationWithPath(item, generationPath);
  if (generation == nullptr) return item;
  const auto video =
      std::find_if(generation->videos.begin(), generation->videos.end(),
                   [&](const VideoAsset& candidate) { return candidate.width == width; });
  if (video == generation->videos.end()) return item;
  const std::string name = video->path;
  generation->videos.erase(video);

  const RootFolder library = openLibrary();
  const std::vector<std::filesystem::path> removable =
      removableUnreferencedFiles(library, itemID, {name}, item);
  saveItem(item);
  for (const auto& path : removable) removeRegularFileIfPresent(library, path);
  return item;
}

}  // namespace kvn
