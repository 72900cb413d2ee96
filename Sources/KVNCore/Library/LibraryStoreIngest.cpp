#include "KVNCore/Library/LibraryStore.hpp"

#include <glib.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>

#include "KVNPlatform/Files/AtomicFileIO.hpp"
#include "KVNCore/Library/CaptureFileNaming.hpp"
#include "KVNCore/Library/CaptureTextFileNaming.hpp"
#include "KVNCore/Text/ColorHash.hpp"
#include "KVNCore/URL/URLNormalizer.hpp"
#include "KVNCore/Records/LibraryPathPolicy.hpp"

// Ingest: the road by which every capture, succeeded or failed, enters the library as a new
// generation of its item.

namespace kvn {

namespace {

// Numbers tried after the first candidate before giving up: a leftover file under every one of
// 5,000 further numbers means something other than crashes is filling the folder.
constexpr std::int64_t kMaximumGenerationNumberSkips = 5'000;

// The Open Graph image is stored under this prefix and extension whatever its bytes hold; the
// extension only tells people and file managers what it usually is.
constexpr std::string_view kOpenGraphImagePrefix = "og";
constexpr std::string_view kOpenGraphImageExtension = "jpg";
constexpr std::string_view kFaviconPrefix = "favicon";
constexpr std::string_view kFaviconExtension = "ico";

bool hasBytes(const std::optional<std::vector<std::uint8_t>>& data) {
  return data && !data->empty();
}

bool hasText(const std::optional<std::string>& text) { return text && !text->empty(); }

// The host of a parsed URL, when it has a non-empty one.
std::optional<std::string> hostOf(const std::optional<URLComponents>& url) {
  if (!url || !url->host || url->host->empty()) return std::nullopt;
  return url->host;
}

std::optional<OGPMetadata> nonEmptyOGP(const std::optional<OGPMetadata>& ogp) {
  if (ogp && !ogp->isEmpty()) return ogp;
  return std::nullopt;
}

// The slot of a variant width; none for the PC width, which is the generation's own image.
std::optional<CaptureVariant>* variantSlot(ResponsiveWidth width,
                                           std::optional<CaptureVariant>& tablet,
                                           std::optional<CaptureVariant>& sp) {
  if (width == ResponsiveWidth::tablet) return &tablet;
  if (width == ResponsiveWidth::sp) return &sp;
  return nullptr;
}

}  // namespace

CaptureSummary LibraryStore::summaryPointingAtLatestSuccess(
    const ItemMetadata& item, std::optional<std::string> thumbPath, CaptureStatus captureStatus,
    std::optional<FailureReason> failureReason, bool truncated, Date capturedAt) {
  const std::optional<CaptureGeneration> latest = item.latestSuccessfulGeneration();
  return CaptureSummary{
      .pcPath = latest ? latest->path : std::nullopt,
      .thumbPath = std::move(thumbPath),
      .format = latest ? latest->format : std::nullopt,
      .width = latest ? latest->width : std::nullopt,
      .height = latest ? latest->height : std::nullopt,
      .scale = latest ? latest->scale : std::nullopt,
      .captureStatus = std::move(captureStatus),
      .failureReason = std::move(failureReason),
      .truncated = truncated,
      .capturedAt = capturedAt,
  };
}

std::int64_t LibraryStore::nextGenerationNumber(const std::vector<CaptureGeneration>& captures) {
  std::int64_t highest = 0;
  for (const CaptureGeneration& generation : captures) {
    if (!generation.path) continue;
    const auto number = CaptureFileNaming::numberRun(*generation.path);
    if (!number) {
      highest = std::max<std::int64_t>(highest, 1);
      continue;
    }
    const std::string_view run = *number;
    // "@" followed by no number at all is not a generation number; it does not count as 1.
    if (run.empty()) continue;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(run.data(), run.data() + run.size(), value);
    if (error != std::errc() || end != run.data() + run.size()) {
      throw LibraryStoreError::generationNumberOverflow();
    }
    highest = std::max(highest, value);
  }
  if (highest == std::numeric_limits<std::int64_t>::max()) {
    throw LibraryStoreError::generationNumberOverflow();
  }
  return highest + 1;
}

std::set<std::string> LibraryStore::candidateFileNames(std::int64_t generation,
                                                       const CaptureAttempt& attempt) {
  std::set<std::string> names;
  const bool succeeded = attempt.status == CaptureStatus::succeeded;
  if (succeeded && attempt.format) {
    names.insert(CaptureFileNaming::fileName(generation, *attempt.format));
    for (const CaptureVariantImage& image : attempt.variants) {
      if (image.width == ResponsiveWidth::pc) continue;
      names.insert(CaptureFileNaming::fileName(image.width, generation, image.format));
    }
  }
  if (hasBytes(attempt.ogImageData)) {
    names.insert(CaptureFileNaming::generationFileName(kOpenGraphImagePrefix, generation,
                                                       kOpenGraphImageExtension));
  }
  if (hasBytes(attempt.faviconData)) {
    names.insert(
        CaptureFileNaming::generationFileName(kFaviconPrefix, generation, kFaviconExtension));
  }
  // The text name is held back whether or not a text comes, so that a leftover text file of an
  // interrupted ingest never blocks the write of a later one.
  if (succeeded) names.insert(CaptureTextFileNaming::fileName(generation));
  return names;
}

std::int64_t LibraryStore::nextAvailableGenerationNumber(
    const RootFolder& library, std::string_view itemID,
    const std::optional<ItemMetadata>& existing,
    const CaptureAttempt& attempt) const {
  const std::int64_t first =
      nextGenerationNumber(existing ? existing->captures : std::vector<CaptureGeneration>{});
  for (std::int64_t skips = 0; skips <= kMaximumGenerationNumberSkips; ++skips) {
    const std::int64_t candidate = first + skips;
    const std::set<std::string> nameSet = candidateFileNames(candidate, attempt);
    const std::vector<std::string> names(nameSet.begin(), nameSet.end());
    // A name the record still references belongs to a generation that is still there.
    bool taken = existing && LibraryPathPolicy::unreferencedFileReferences(names, *existing)
                                     .size() < names.size();
    for (const std::string& name : names) {
      if (taken) break;
      taken = fileManager().kindOfEntryAt(library, itemFile(library, itemID, name)) !=
              FileKind::missing;
    }
    if (!taken) return candidate;
    if (candidate == std::numeric_limits<std::int64_t>::max()) break;
  }
  throw LibraryStoreError::generationNumberOverflow();
}

std::optional<CaptureVariants> LibraryStore::writeVariants(
    const RootFolder& library, const std::filesystem::path& folder, std::int64_t generation,
    const CaptureAttempt& attempt, std::vector<std::string>& writtenFiles) const {
  if (attempt.variants.empty() && attempt.attemptedVariantWidths.empty()) return std::nullopt;
  std::optional<CaptureVariant> tablet;
  std::optional<CaptureVariant> sp;
  // A width that was tried and gave no image keeps an entry without a path, so the item detail
  // can list it as missing.
  for (ResponsiveWidth width : attempt.attemptedVariantWidths) {
    if (auto* slot = variantSlot(width, tablet, sp)) *slot = CaptureVariant{};
  }
  for (const CaptureVariantImage& image : attempt.variants) {
    auto* slot = variantSlot(image.width, tablet, sp);
    if (slot == nullptr) continue;
    std::string name = CaptureFileNaming::fileName(image.width, generation, image.format);
    AtomicFileIO::writeNew(std::span<const std::uint8_t>(image.imageData), library,
                           fileInFolder(folder, name), fileManager());
    writtenFiles.push_back(name);
    *slot = CaptureVariant{.path = std::move(name),
                           .width = image.pixelWidth,
                           .height = image.pixelHeight,
                           .scale = image.scale,
                           .format = image.format};
  }
  if (!tablet && !sp) return std::nullopt;
  return CaptureVariants{.tablet = std::move(tablet), .sp = std::move(sp)};
}

void LibraryStore::cleanupPartialIngest(const RootFolder& library,
                                        const std::filesystem::path& folder,
                                        const std::vector<std::string>& fileNames,
                                        bool removeFolder) const noexcept {
  if (removeFolder) {
    try {
      fileManager().removeItemAt(library, folder);
    } catch (...) {
      // A staging folder left behind is never an item; the sweep removes it later.
    }
    return;
  }
  std::set<std::string> seen;
  for (const std::string& name : fileNames) {
    if (!seen.insert(name).second) continue;
    if (!LibraryPathPolicy::isSafeFileReference(name)) continue;
    try {
      removeRegularFileIfPresent(library, fileInFolder(folder, name));
    } catch (...) {
      // A name whose path cannot be built inside the item folder is left alone.
    }
  }
}

ItemMetadata LibraryStore::ingest(std::string_view urlString, const CaptureAttempt& attempt,
                                  std::optional<Date> scheduledFor,
                                  const std::vector<ItemMetadata>* knownItems) const {
  // The URL is parsed once here; the item lookup, a new item's id and its colour use the parts.
  const std::optional<URLComponents> url = URLComponents::parse(urlString);
  const std::string normalizedURL = URLNormalizer::normalize(urlString, url);
  // The item as it is on disk now (this also creates the items folder), or none for a new one.
  const std::optional<ItemMetadata> existing =
      resolveItemToChangeWithNormalizedURL(normalizedURL, knownItems);
  const std::string id = existing ? existing->id : makeAvailableItemID(url);
  const RootFolder library = openLibrary();
  const std::int64_t n = nextAvailableGenerationNumber(library, id, existing, attempt);

  // A new item is built in a staging folder that takes the item's id in one rename once its
  // record is in place, so that no crash leaves an item folder without a record.
  const bool isNewItem = !existing;
  const std::filesystem::path folder =
      isNewItem ? createStagingFolder(library) : itemFolder(library, id);
  std::vector<std::string> writtenFiles;
  const auto writeFile = [&](const std::string& name, std::span<const std::uint8_t> bytes) {
    AtomicFileIO::writeNew(bytes, library, fileInFolder(folder, name), fileManager());
    writtenFiles.push_back(name);
  };

  std::optional<std::string> previousFavicon;
  std::optional<ItemMetadata> saved;
  try {
    const bool succeeded = attempt.status == CaptureStatus::succeeded;
    std::optional<std::string> pcPath;
    std::optional<CaptureVariants> variants;
    bool wroteBodyText = false;
    std::optional<OGPMetadata> generationOGP;
    std::optional<std::string> generationDescription;
    if (succeeded) {
      // An empty image is no image: storing a 0-byte file would report a broken capture as a
      // success and show an unreadable picture.
      if (!hasBytes(attempt.imageData) || !attempt.format) {
        throw LibraryStoreError::missingImageData();
      }
      const std::string pcName = CaptureFileNaming::fileName(n, *attempt.format);
      writeFile(pcName, *attempt.imageData);
      pcPath = pcName;
      variants = writeVariants(library, folder, n, attempt, writtenFiles);
      if (attempt.metaFetched && hasText(attempt.bodyText)) {
        const std::string& text = *attempt.bodyText;
        writeFile(CaptureTextFileNaming::fileName(n),
                  std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        wroteBodyText = true;
      }
      if (attempt.metaFetched) {
        generationOGP = nonEmptyOGP(attempt.ogp);
        if (hasText(attempt.pageDescription)) generationDescription = attempt.pageDescription;
      }
    }

    // A failed capture records its status and reason only; the other fields stay absent.
    CaptureGeneration generation;
    generation.path = pcPath;
    generation.captureStatus = attempt.status;
    generation.failureReason = attempt.failureReason;
    generation.scheduledFor = scheduledFor;
    generation.capturedAt = attempt.capturedAt;
    generation.variants = variants;
    generation.ogp = generationOGP;
    generation.pageDescription = generationDescription;
    if (succeeded) {
      generation.format = attempt.format;
      generation.width = attempt.pixelWidth;
      generation.height = attempt.pixelHeight;
      generation.scale = attempt.scale;
      generation.changed = attempt.changed;
      generation.changedRatio = attempt.changedRatio;
      generation.setAdjustments(attempt.adjustments);
    }

    const std::optional<std::string> title =
        hasText(attempt.title) ? attempt.title : std::nullopt;
    ItemMetadata item = existing ? *existing
                                 : ItemMetadata{.schemaVersion = ItemMetadata::currentSchemaVersion,
                                                .id = id,
                                                .url = std::string(urlString),
                                                .title = title.value_or(std::string(urlString))};
    item.captures.push_back(std::move(generation));
    if (existing && title) item.title = *title;
    if (!item.color) {
      if (const auto host = hostOf(url)) item.color = ColorHash::hexColor(*host);
    }
    // The capture-waiting mark and a due reminder stay: the library view model clears them
    // once the capture succeeded.

    if (succeeded && attempt.metaFetched) {
      item.description = attempt.pageDescription;
      item.ogp = nonEmptyOGP(attempt.ogp);
      item.content = wroteBodyText ? std::optional(ContentMetadata{
                                         .bodyText = attempt.bodyText,
                                         .extractedBy = ContentExtractor::dom})
                                   : std::nullopt;
    }

    if (hasBytes(attempt.ogImageData)) {
      const std::string name = CaptureFileNaming::generationFileName(
          kOpenGraphImagePrefix, n, kOpenGraphImageExtension);
      writeFile(name, *attempt.ogImageData);
      item.ogImage = name;
      item.captures.back().ogImageFile = name;
    }

    previousFavicon = item.favicon;
    if (hasBytes(attempt.faviconData)) {
      const std::string name =
          CaptureFileNaming::generationFileName(kFaviconPrefix, n, kFaviconExtension);
      writeFile(name, *attempt.faviconData);
      item.favicon = name;
    }

    // The summary reports this attempt's outcome and time while still pointing at the last
    // good image. The card thumbnail is dropped; the library view writes a new one.
    item.capture = summaryPointingAtLatestSuccess(item, std::nullopt, attempt.status,
                                                  attempt.failureReason, attempt.truncated,
                                                  attempt.capturedAt);

    if (isNewItem) {
      validateForSaving(item);
      publishItemFolder(library, folder, id, encodedRecord(item));
    } else {
      saveItem(item);
    }
    saved = std::move(item);
  } catch (...) {
    cleanupPartialIngest(library, folder, writtenFiles, isNewItem);
    throw;
  }

  // From here on the new record stands; nothing may undo the files it names. A favicon replaced
  // by this capture is no longer named by it and goes. The Open Graph images of older
  // generations stay: their generations still name them.
  if (previousFavicon) {
    try {
      for (const auto& path :
           removableUnreferencedFiles(library, id, {*previousFavicon}, *saved)) {
        removeRegularFileIfPresent(library, path);
      }
    } catch (...) {
      // A file that cannot be removed stays behind, unreferenced.
    }
  }
  return std::move(*saved);
}

std::vector<std::filesystem::path> LibraryStore::removableUnreferencedFiles(
    const RootFolder& library, std::string_view itemID,
    const std::vector<std::string>& candidates, const ItemMetadata& record) const {
  std::vector<std::filesystem::path> paths;
  for (const std::string& name :
       LibraryPathPolicy::unreferencedFileReferences(candidates, record)) {
    if (!LibraryPathPolicy::isSafeFileReference(name)) continue;
    try {
      paths.push_back(itemFile(library, itemID, name));
    } catch (const LibraryStoreError&) {
      // A name whose path cannot be built inside the item folder is never removed.
    }
  }
  return paths;
}

}  // namespace kvn
