/*
 * Picks a site's pages out of the library's items and pairs the files of each page's two latest
 * comparable captures. Items of another host are passed over without being counted, while pages of
 * the site that cannot be paired add to the skipped count. The pairs keep the order of the items.
 */
#include "KavennaApp/SiteDifferences/SiteDiffSelection.hpp"

#include <optional>
#include <string>

#include "KVNCore/Comparison/GenerationComparison.hpp"
#include "KVNCore/URL/URLHostKey.hpp"

namespace kvn {

namespace {

// The file of a generation's PC image, or none when the store refuses its name.
std::optional<std::filesystem::path> imageFile(const LibraryStore& store, const std::string& id,
                                               const CaptureGeneration& generation) {
  if (!generation.path) return std::nullopt;
  // An exception from the store becomes an empty result, so one bad name costs a single page and
  // not the whole selection.
  try {
    return store.imageURL(id, *generation.path);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace

SiteDiffSelection SiteDiffSelection::of(const std::vector<LibraryItem>& items,
                                        std::string_view domain, const LibraryStore& store) {
  SiteDiffSelection selection;
  for (const LibraryItem& item : items) {
    if (URLHostKey::fromURLString(item->url) != domain) continue;
    const std::vector<CaptureGeneration> comparable =
        GenerationComparison::comparableGenerations(*item);
    if (comparable.size() < 2) {
      ++selection.skippedCount;
      continue;
    }
    // Relies on the list running from oldest to newest: of four generations, indexes 2 and 3 are
    // compared.
    const CaptureGeneration& older = comparable[comparable.size() - 2];
    const CaptureGeneration& newer = comparable.back();
    std::optional<std::filesystem::path> olderURL = imageFile(store, item->id, older);
    std::optional<std::filesystem::path> newerURL = imageFile(store, item->id, newer);
    // One missing path is enough to skip the page.
    if (!olderURL || !newerURL) {
      ++selection.skippedCount;
      continue;
    }
    selection.pairs.push_back(SiteDiffPair{.id = item->id,
                                           .title = item->title,
                                           .olderURL = std::move(*olderURL),
                                           .newerURL = std::move(*newerURL),
                                           .olderDate = older.capturedAt,
                                           .newerDate = newer.capturedAt});
  }
  return selection;
}

}  // namespace kvn
