/*
 * Works out an item's picture and favicon files from the kind of each directory entry, and hands
 * the item to CardImagePaths::resolve where that is not enough. The constructor checks the items
 * folder once and resolve() relies on that result for each item, so a later change to the folder
 * goes unnoticed. A symbolic link, an unexpected item folder or an exception on the way leads to
 * the full resolution.
 */
#include "KavennaApp/Library/CardImageResolver.hpp"

#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "KVNCore/Records/LibraryPathPolicy.hpp"
#include "KVNPlatform/Files/FileManager.hpp"

namespace kvn {

namespace {

// Thrown where the short road cannot tell what the store would answer.
struct NeedsFullResolution {};

// The file of a name in the item's folder and whether an entry is there; none when the store
// refuses the name.
struct NamedEntry {
  std::filesystem::path file;
  bool exists = false;
};

std::optional<NamedEntry> entryOf(FileManager& files, const std::filesystem::path& folder,
                                  const std::string& name) {
  if (!LibraryPathPolicy::isSafeFileReference(name)) return std::nullopt;
  std::filesystem::path file = folder / name;
  const FileKind kind = files.kindOfEntry(file);
  // The entry's kind does not say where a link leads, so the whole item goes to the full
  // resolution.
  if (kind == FileKind::symbolicLink) throw NeedsFullResolution{};
  return NamedEntry{.file = std::move(file), .exists = kind != FileKind::missing};
}

}  // namespace

CardImageResolver::CardImageResolver(const LibraryStore& store) : store_(store) {
  try {
    itemsFolderIsPlain_ =
        store.fileManager().kindOfEntry(store.itemsURL()) == FileKind::directory &&
        LibraryPathPolicy::isContained(store.itemsURL(), store.libraryURL());
  } catch (const std::exception&) {
    itemsFolderIsPlain_ = false;
  }
}

CardImagePaths CardImageResolver::resolve(const ItemMetadata& item) const {
  if (!itemsFolderIsPlain_ || !LibraryPathPolicy::isSafeComponent(item.id)) {
    return CardImagePaths::resolve(store_, item);
  }
  FileManager& files = store_.fileManager();
  const std::filesystem::path folder = store_.itemsURL() / item.id;
  try {
    const FileKind folderKind = files.kindOfEntry(folder);
    // A missing folder may go on, while a link or a plain file in its place is left to the full
    // resolution.
    if (folderKind != FileKind::missing && folderKind != FileKind::directory) {
      return CardImagePaths::resolve(store_, item);
    }
    CardImagePaths paths;
    // As CardImagePaths::resolve: a refused thumbnail name gives no picture at all.
    bool pictureRefused = false;
    if (item.capture.thumbPath) {
      const std::optional<NamedEntry> thumbnail = entryOf(files, folder, *item.capture.thumbPath);
      pictureRefused = !thumbnail;
      if (thumbnail && thumbnail->exists) paths.picture = thumbnail->file;
    }
    if (!paths.picture && !pictureRefused && item.capture.pcPath) {
      // The PC image is taken whether or not it exists; only the thumbnail has to be there.
      if (std::optional<NamedEntry> image = entryOf(files, folder, *item.capture.pcPath)) {
        paths.picture = std::move(image->file);
      }
    }
    if (item.favicon) {
      if (std::optional<NamedEntry> favicon = entryOf(files, folder, *item.favicon)) {
        paths.favicon = std::move(favicon->file);
      }
    }
    return paths;
  } catch (...) {
    // Starts over from the record, so a picture already found is discarded when the favicon turns
    // out to be a link.
    return CardImagePaths::resolve(store_, item);
  }
}

}  // namespace kvn
