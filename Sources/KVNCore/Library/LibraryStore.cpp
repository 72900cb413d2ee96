#include "KVNCore/Library/LibraryStore.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <system_error>
#include <utility>

#include "KVNPlatform/Files/AtomicFileIO.hpp"
#include "KVNPlatform/Files/BoundedFileReader.hpp"
#include "KVNCore/Records/LibraryPathPolicy.hpp"
#include "KVNCore/Records/StoredJSONParser.hpp"
#include "KVNPlatform/Base/GLibPtr.hpp"

namespace kvn {

namespace {

// The item record's file inside its folder.
constexpr std::string_view kMetadataFileName = LibraryPathPolicy::metadataFileName;
// The items folder inside the library.
constexpr std::string_view kItemsFolderName = "items";

// Keys of older versions that are dropped from every stored object when it is read, so they
// never reach the disk again.
constexpr std::string_view kRetiredTopLevelKeys[] = {"source", "authScope", "isSensitive"};
constexpr std::string_view kRetiredContentKey = "ocrText";

// The "schemaVersion" of a parsed item object when it is a number of a version newer than this
// program reads. A newer version may have changed the shape of other fields, so this is asked
// before the record decoder could refuse those and hide the real reason.
std::optional<std::int64_t> newerSchemaVersion(const JSON& object) {
  const auto found = object.find("schemaVersion");
  if (found == object.end()) return std::nullopt;
  std::int64_t version = 0;
  if (found->is_number_unsigned()) {
    const auto value = found->get<std::uint64_t>();
    version = value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                  ? std::numeric_limits<std::int64_t>::max()
                  : static_cast<std::int64_t>(value);
  } else if (found->is_number_integer()) {
    version = found->get<std::int64_t>();
  } else if (found->is_number_float()) {
    const double value = found->get<double>();
    if (!std::isfinite(value)) return std::nullopt;
    // 2^63 as a double; larger versions are reported as the largest 64-bit value.
    constexpr double kBeyondInt64 = 9'223'372'036'854'775'808.0;
    version = value >= kBeyondInt64 ? std::numeric_limits<std::int64_t>::max()
                                    : static_cast<std::int64_t>(std::floor(value));
  } else {
    return std::nullopt;
  }
  if (version <= ItemMetadata::currentSchemaVersion) return std::nullopt;
  return version;
}

}  // namespace

LibraryStore::LibraryStore(std::filesystem::path libraryURL, FileManager& fileManager)
    : LibraryStore(std::move(libraryURL), fileManager,
                   [] { return std::string(GCharPtr(g_uuid_string_random()).get()); }) {}

LibraryStore::LibraryStore(std::filesystem::path libraryURL, FileManager& fileManager,
                           UUIDProvider itemIDUUIDProvider)
    : libraryURL_(std::move(libraryURL)),
      fileManager_(&fileManager),
      itemIDUUIDProvider_(std::move(itemIDUUIDProvider)) {}

void LibraryStore::requireRealFolderIfPresent(const std::filesystem::path& path) const {
  const FileKind kind = fileManager_->kindOfEntry(path);
  if (kind != FileKind::missing && kind != FileKind::directory) {
    throw LibraryStoreError::unsafePathComponent();
  }
}

void LibraryStore::requireRealFolderIfPresent(const RootFolder& library,
                                              const std::filesystem::path& relative) const {
  const FileKind kind = fileManager_->kindOfEntryAt(library, relative);
  if (kind != FileKind::missing && kind != FileKind::directory) {
    throw LibraryStoreError::unsafePathComponent();
  }
}

void LibraryStore::ensureLibraryExists() const { openLibraryCreatingItemsFolder(); }

RootFolder LibraryStore::openLibrary() const { return RootFolder::open(libraryURL_); }

RootFolder LibraryStore::openLibraryCreatingItemsFolder() const {
  if (fileManager_->kindOfEntry(libraryURL_) == FileKind::missing) {
    // The new library folder's entry must reach the medium before anything reported inside it.
    AtomicFileIO::createDirectories(libraryURL_, *fileManager_);
  }
  const RootFolder library = openLibrary();
  const std::filesystem::path items(kItemsFolderName);
  requireRealFolderIfPresent(library, items);
  if (fileManager_->kindOfEntryAt(library, items) == FileKind::missing) {
    try {
      fileManager_->createDirectoryAt(library, items);
    } catch (const std::system_error& error) {
      // Another writer made it meanwhile; it is checked below like any other.
      if (error.code() != std::errc::file_exists) throw;
    }
    fileManager_->synchronizeDirectoryBestEffortAt(library, {});
  }
  if (fileManager_->kindOfEntryAt(library, items) != FileKind::directory) {
    throw LibraryStoreError::unsafePathComponent();
  }
  return library;
}

std::filesystem::path LibraryStore::itemFolder(const RootFolder& library,
                                               std::string_view id) const {
  if (!LibraryPathPolicy::isSafeComponent(id)) throw LibraryStoreError::unsafePathComponent();
  const std::filesystem::path items(kItemsFolderName);
  std::filesystem::path folder = items / std::string(id);
  requireRealFolderIfPresent(library, items);
  requireRealFolderIfPresent(library, folder);
  return folder;
}

std::filesystem::path LibraryStore::fileInFolder(const std::filesystem::path& folder,
                                                 std::string_view fileName) {
  // The record's own file and the temporaries of atomic writes are never item files.
  if (!LibraryPathPolicy::isSafeFileReference(fileName)) {
    throw LibraryStoreError::unsafePathComponent();
  }
  return folder / std::string(fileName);
}

std::filesystem::path LibraryStore::itemFile(const RootFolder& library, std::string_view id,
                                             std::string_view fileName) const {
  if (!LibraryPathPolicy::isSafeFileReference(fileName)) {
    throw LibraryStoreError::unsafePathComponent();
  }
  return fileInFolder(itemFolder(library, id), fileName);
}

std::filesystem::path LibraryStore::createStagingFolder(const RootFolder& library) const {
  const std::filesystem::path staging =
      std::filesystem::path(kItemsFolderName) / AtomicFileIO::makeTemporaryFileName();
  fileManager_->createDirectoryAt(library, staging);
  return staging;
}

void LibraryStore::publishItemFolder(const RootFolder& library,
                                     const std::filesystem::path& staging, const std::string& id,
                                     const std::string& record) const {
  AtomicFileIO::writeNew(std::as_bytes(std::span(record.data(), record.size())), library,
                         staging / kMetadataFileName, *fileManager_);
  const std::filesystem::path items(kItemsFolderName);
  fileManager_->moveExclusiveAt(library, staging, items / id);
  // The rename is what makes the item exist; it must reach the medium before success is told.
  fileManager_->synchronizeDirectoryBestEffortAt(library, items);
}

std::filesystem::path LibraryStore::itemDirectoryURL(std::string_view id) const {
  if (!LibraryPathPolicy::isSafeComponent(id)) throw LibraryStoreError::unsafePathComponent();
  const std::filesystem::path items = itemsURL();
  const std::filesystem::path folder = items / std::string(id);
  if (!LibraryPathPolicy::isContained(items, libraryURL_) ||
      !LibraryPathPolicy::isContained(folder, items)) {
    throw LibraryStoreError::unsafePathComponent();
  }
  requireRealFolderIfPresent(items);
  requireRealFolderIfPresent(folder);
  return folder;
}

std::filesystem::path LibraryStore::metadataURL(std::string_view id) const {
  const std::filesystem::path folder = itemDirectoryURL(id);
  std::filesystem::path file = folder / kMetadataFileName;
  if (!LibraryPathPolicy::isContained(file, folder)) {
    throw LibraryStoreError::unsafePathComponent();
  }
  return file;
}

std::filesystem::path LibraryStore::imageURL(std::string_view id,
                                             std::string_view fileName) const {
  // The record's own file and the temporaries of atomic writes are never item files.
  if (!LibraryPathPolicy::isSafeFileReference(fileName)) {
    throw LibraryStoreError::unsafePathComponent();
  }
  const std::filesystem::path folder = itemDirectoryURL(id);
  std::filesystem::path file = folder / std::string(fileName);
  if (!LibraryPathPolicy::isContained(file, folder)) {
    throw LibraryStoreError::unsafePathComponent();
  }
  return file;
}

ItemMetadata LibraryStore::loadItem(std::string_view id) const {
  const std::vector<std::uint8_t> data = readMetadataData(id);
  return decodeItem(id, data);
}

std::vector<std::uint8_t> LibraryStore::readMetadataData(std::string_view id) const {
  // The path tests of metadataURL refuse a record linked out of the library by name; the read
  // beneath the library then refuses any link on the way.
  metadataURL(id);
  const RootFolder library = openLibrary();
  return readMetadataFile(library, itemFolder(library, id) / kMetadataFileName, id);
}

std::vector<std::uint8_t> LibraryStore::readMetadataFile(const RootFolder& library,
                                                         const std::filesystem::path& file,
                                                         std::string_view id) const {
  try {
    return BoundedFileReader::read(library, file, LibraryDataLimits::maximumMetadataBytes);
  } catch (const BoundedFileReaderError&) {
    throw LibraryStoreError::metadataTooLarge(std::string(id));
  }
}

ItemMetadata LibraryStore::decodeItem(std::string_view id,
                                      std::span<const std::uint8_t> data) const {
  const std::string folderID(id);
  if (!LibraryDataLimits::isRawJSONNestingSafe(data)) {
    throw LibraryStoreError::invalidMetadata(folderID);
  }
  JSON object = StoredJSONParser::parse(data);
  if (!object.is_object()) throw LibraryStoreError::metadataNotDictionary(folderID);
  if (!LibraryDataLimits::isValidMetadataJSONObject(object)) {
    throw LibraryStoreError::invalidMetadata(folderID);
  }
  if (const auto version = newerSchemaVersion(object)) {
    throw LibraryStoreError::newerSchema(folderID, *version);
  }
  ItemMetadata item = ItemMetadata::fromJSON(object);
  if (item.schemaVersion > ItemMetadata::currentSchemaVersion) {
    throw LibraryStoreError::newerSchema(folderID, item.schemaVersion);
  }
  if (item.id != folderID) throw LibraryStoreError::metadataIdentityMismatch();
  if (!LibraryDataLimits::isValid(item)) throw LibraryStoreError::invalidMetadata(folderID);
  if (!LibraryPathPolicy::hasOnlySafeFileReferences(item)) {
    throw LibraryStoreError::unsafeFileReference();
  }
  // The parsed object is not needed any more; it becomes the preserved object without a copy.
  item.preservedJSON = retiredMetadataKeysRemoved(std::move(object));
  return item;
}

JSON LibraryStore::retiredMetadataKeysRemoved(JSON object) {
  if (!object.is_object()) return object;
  for (std::string_view key : kRetiredTopLevelKeys) object.erase(std::string(key));
  if (!object.empty()) {
    const auto content = object.find("content");
    if (content != object.end() && content->is_object()) {
      content->erase(std::string(kRetiredContentKey));
    }
  }
  return object;
}

void LibraryStore::validateForSaving(const ItemMetadata& item) {
  if (!LibraryPathPolicy::isSafeComponent(item.id)) {
    throw LibraryStoreError::unsafePathComponent();
  }
  if (!LibraryDataLimits::isValid(item)) throw LibraryStoreError::invalidMetadata(item.id);
  if (!LibraryPathPolicy::hasOnlySafeFileReferences(item)) {
    throw LibraryStoreError::unsafeFileReference();
  }
}

void LibraryStore::saveItem(const ItemMetadata& item) const {
  validateForSaving(item);
  const RootFolder library = openLibraryCreatingItemsFolder();
  const std::filesystem::path folder = itemFolder(library, item.id);
  const std::string record = encodedRecord(item);
  if (fileManager_->kindOfEntryAt(library, folder) != FileKind::missing) {
    AtomicFileIO::write(std::string_view(record), library, folder / kMetadataFileName,
                        *fileManager_);
    return;
  }
  // A new item's folder appears with its record in it, or not at all.
  const std::filesystem::path staging = createStagingFolder(library);
  try {
    publishItemFolder(library, staging, item.id, record);
  } catch (...) {
    try {
      fileManager_->removeItemAt(library, staging);
    } catch (...) {
      // The sweep removes the leftover later.
    }
    throw;
  }
}

std::string LibraryStore::encodedRecord(const ItemMetadata& item) {
  const JSON known = item.toJSON();
  if (!known.is_object()) throw LibraryStoreError::metadataNotDictionary(item.id);
  JSON preserved = retiredMetadataKeysRemoved(item.preservedJSON);
  if (!preserved.is_object()) preserved = JSON::object();
  const JSON merged = KVNJSON::mergePreservingUnknownFields(preserved, known);
  if (!LibraryDataLimits::isValidMetadataJSONObject(merged)) {
    throw LibraryStoreError::invalidMetadata(item.id);
  }

  // nlohmann writes object keys sorted, leaves "/" unescaped and, indented, puts every value on
  // its own line.
  std::string bytes = merged.dump(2);
  if (static_cast<std::int64_t>(bytes.size()) > LibraryDataLimits::maximumMetadataBytes) {
    throw LibraryStoreError::metadataTooLarge(item.id);
  }
  return bytes;
}

void LibraryStore::removeRegularFileIfPresent(const std::filesystem::path& path) const noexcept {
  try {
    if (fileManager_->kindOfEntry(path) != FileKind::regularFile) return;
    fileManager_->removeFile(path);
  } catch (...) {
    // Removing a file the record no longer names is tidying up; a failure leaves a stray file
    // and nothing worse.
  }
}

void LibraryStore::removeRegularFileIfPresent(const RootFolder& library,
                                              const std::filesystem::path& relative) const noexcept {
  try {
    if (fileManager_->kindOfEntryAt(library, relative) != FileKind::regularFile) return;
    fileManager_->removeFileAt(library, relative);
  } catch (...) {
    // As above: a stray file and nothing worse.
  }
}

}  // namespace kvn
