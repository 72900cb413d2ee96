#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "KVNCore/Records/ItemMetadata.hpp"

namespace kvn {

// Rules on names and paths, applied wherever a name read from a record or chosen by the user
// becomes a path in the library: which single components are safe, whether a path lies inside
// a folder, which file names an item record may reference and which files of an item folder it
// no longer references. Stateless; safe on any thread. Only isContained() and
// isNonSymbolicDirectory() consult the file system.
namespace LibraryPathPolicy {

// The item record's own file; never a file reference.
inline constexpr std::string_view metadataFileName = "metadata.json";
// The prefix of the temporary files of atomic writes; never a file reference.
inline constexpr std::string_view temporaryFilePrefix = ".tmp-";
// The card thumbnail that the library view writes into the item folder: the only name
// `capture.thumbPath` may hold, and a name no other reference may hold.
inline constexpr std::string_view cardThumbnailFileName = "thumb-card.png";

// False for the empty text, "." and "..", a text containing "/", "\" or U+0000, and a text
// containing a control character (U+0001 to U+001F, U+007F, U+0080 to U+009F); true otherwise.
bool isSafeComponent(std::string_view name);

// isSafeComponent holds, and the name, lower-cased, is not "metadata.json" and does not begin
// with ".tmp-".
bool isSafeFileReference(std::string_view name);

// isSafeFileReference holds and the name key is that of "thumb-card.png".
bool isSafeCardThumbnailReference(std::string_view name);

// The key under which file references are compared: the name in Unicode composed form (NFC),
// then lower-cased without locale rules.
std::string nameKey(std::string_view name);

// The file references of a record in this order, absent fields skipped, duplicates kept:
// capture.pcPath, capture.thumbPath, ogImage, favicon, then for each generation its path, the
// tablet and sp variant paths, ogImageFile and the path of each video.
std::vector<std::string> fileReferences(const ItemMetadata& metadata);
// The same without capture.thumbPath.
std::vector<std::string> nonThumbnailFileReferences(const ItemMetadata& metadata);

// True when capture.thumbPath (if present) is a safe card thumbnail reference and every other
// reference is a safe file reference whose key is not that of the card thumbnail.
bool hasOnlySafeFileReferences(const ItemMetadata& metadata);

// The candidates whose name key is not the key of any file reference of the record (the card
// thumbnail included), in their given form.
std::set<std::string> unreferencedFileReferences(const std::vector<std::string>& candidates,
                                                 const ItemMetadata& metadata);

// True when `path` is `folder` or lies below it, after resolving symbolic links in the existing
// part of both and removing "." and ".." components. A sibling whose name merely begins with the
// folder's name is not inside it.
bool isContained(const std::filesystem::path& path, const std::filesystem::path& folder);

// True when a component of the path (lexically normalised, links not resolved) is ".Trash",
// ".Trashes" or a volume's per-user ".Trash-<uid>", or when the path lies in the user's own
// freedesktop Trash ($XDG_DATA_HOME/Trash).
bool isInTrash(const std::filesystem::path& path);

// True exactly when lstat of the path succeeds and the entry is a folder; a symbolic link to a
// folder gives false.
bool isNonSymbolicDirectory(const std::filesystem::path& path);

}  // namespace LibraryPathPolicy

}  // namespace kvn
