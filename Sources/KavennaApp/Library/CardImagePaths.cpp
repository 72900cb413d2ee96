#include "KavennaApp/Library/CardImagePaths.hpp"

#include <exception>
#include <string>
#include <string_view>

#include "KVNCore/Records/LibraryPathPolicy.hpp"

namespace kvn {

namespace {

// The store's file of the item, or none when it refuses the name.
std::optional<std::filesystem::path> storeFile(const LibraryStore& store, const ItemMetadata& item,
                                               std::string_view fileName) {
  try {
    return store.imageURL(item.id, fileName);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The file the name gives in the item's folder by the store's name rules alone.
std::optional<std::filesystem::path> namedFile(const std::filesystem::path& itemsFolder,
                                               const ItemMetadata& item,
                                               const std::optional<std::string>& fileName) {
  if (!fileName || !LibraryPathPolicy::isSafeComponent(item.id) ||
      !LibraryPathPolicy::isSafeFileReference(*fileName)) {
    return std::nullopt;
  }
  return itemsFolder / item.id / *fileName;
}

}  // namespace

CardImagePaths CardImagePaths::resolve(const LibraryStore& store, const ItemMetadata& item) {
  CardImagePaths paths;
  try {
    if (item.capture.thumbPath) {
      std::filesystem::path thumbnail = store.imageURL(item.id, *item.capture.thumbPath);
      if (store.fileManager().fileExists(thumbnail)) paths.picture = std::move(thumbnail);
    }
    if (!paths.picture && item.capture.pcPath) {
      paths.picture = store.imageURL(item.id, *item.capture.pcPath);
    }
  } catch (const std::exception&) {
    // A name the store refuses, the thumbnail's included, gives no picture.
    paths.picture.reset();
  }
  if (item.favicon) paths.favicon = storeFile(store, item, *item.favicon);
  return paths;
}

CardImagePaths CardImagePaths::carriedOver(const std::filesystem::path& itemsFolder,
                                           const ItemMetadata& item, const ItemMetadata* before,
                                           const CardImagePaths* known) {
  const bool knowsItem = before && known && before->id == item.id;
  CardImagePaths paths;
  if (knowsItem && before->capture.thumbPath == item.capture.thumbPath &&
      before->capture.pcPath == item.capture.pcPath) {
    paths.picture = known->picture;
  } else {
    // As resolve() answers, a refused thumbnail name included.
    paths.picture = item.capture.thumbPath ? namedFile(itemsFolder, item, item.capture.thumbPath)
                                           : namedFile(itemsFolder, item, item.capture.pcPath);
  }
  if (knowsItem && before->favicon == item.favicon) {
    paths.favicon = known->favicon;
  } else {
    paths.favicon = namedFile(itemsFolder, item, item.favicon);
  }
  return paths;
}

}  // namespace kvn
