#include "KVNCore/Records/LibraryPathPolicy.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <system_error>
#include <unordered_set>

#include <sys/stat.h>

#include <glib.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include "KVNCore/Text/ASCIICase.hpp"

namespace kvn::LibraryPathPolicy {

namespace {

namespace fs = std::filesystem;

// The folder names under which trashed entries live: ".Trash" and ".Trashes" as the component
// names, and the freedesktop per-volume folders ".Trash-<uid>".
bool isTrashFolderName(const std::string& name) {
  if (name == ".Trash" || name == ".Trashes") return true;
  constexpr std::string_view perUserPrefix = ".Trash-";
  if (name.size() <= perUserPrefix.size() || !name.starts_with(perUserPrefix)) return false;
  for (std::size_t i = perUserPrefix.size(); i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
  }
  return true;
}

// True when every byte is ASCII. Composition and lower-casing leave such a text ASCII, and
// lower-casing it is the plain A-Z to a-z mapping, so it needs no trip through ICU; most
// stored names are ASCII, and the load checks every name of every record.
bool isASCII(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char byte) { return static_cast<unsigned char>(byte) < 0x80; });
}


// Unicode default lower-casing, without the rules of any language.
std::string lowercased(std::string_view text) {
  if (isASCII(text)) return asciiLowercased(text);
  icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  unicode.toLower(icu::Locale::getRoot());
  std::string result;
  unicode.toUTF8String(result);
  return result;
}

// True when the UTF-8 text holds a control character: C0 (U+0001 to U+001F), DEL (U+007F) or
// C1 (U+0080 to U+009F, encoded as 0xC2 0x80 to 0xC2 0x9F). U+0000 is tested separately.
bool containsControlCharacter(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte >= 0x01 && byte <= 0x1F) || byte == 0x7F) return true;
    if (byte == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

// The path text after resolving links in its existing part and removing "." and ".."; without
// a final separator unless it is the root.
std::string resolvedPathText(const fs::path& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  if (error) absolute = path;
  fs::path resolved = fs::weakly_canonical(absolute, error);
  if (error) resolved = absolute.lexically_normal();
  std::string text = resolved.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

bool isTextInside(const std::string& path, const std::string& folder) {
  if (folder == "/") return path.starts_with("/");
  return path == folder || path.starts_with(folder + "/");
}

void appendIfPresent(std::vector<std::string>& names, const std::optional<std::string>& name) {
  if (name) names.push_back(*name);
}

std::vector<std::string> references(const ItemMetadata& metadata, bool withThumbnail) {
  std::vector<std::string> names;
  appendIfPresent(names, metadata.capture.pcPath);
  if (withThumbnail) appendIfPresent(names, metadata.capture.thumbPath);
  appendIfPresent(names, metadata.ogImage);
  appendIfPresent(names, metadata.favicon);
  for (const CaptureGeneration& generation : metadata.captures) {
    appendIfPresent(names, generation.path);
    if (generation.variants) {
      if (generation.variants->tablet) appendIfPresent(names, generation.variants->tablet->path);
      if (generation.variants->sp) appendIfPresent(names, generation.variants->sp->path);
    }
    appendIfPresent(names, generation.ogImageFile);
    for (const VideoAsset& video : generation.videos) names.push_back(video.path);
  }
  return names;
}

}  // namespace

bool isSafeComponent(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos) return false;
  // Control characters in a file name corrupt listings and logs and can forge lines in them.
  return !containsControlCharacter(name);
}

bool isSafeFileReference(std::string_view name) {
  if (!isSafeComponent(name)) return false;
  const std::string lower = lowercased(name);
  return lower != metadataFileName && !lower.starts_with(temporaryFilePrefix);
}

bool isSafeCardThumbnailReference(std::string_view name) {
  return isSafeFileReference(name) && nameKey(name) == cardThumbnailFileName;
}

std::string nameKey(std::string_view name) {
  if (isASCII(name)) return asciiLowercased(name);
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  if (U_SUCCESS(status)) {
    icu::UnicodeString composed = nfc->normalize(unicode, status);
    if (U_SUCCESS(status)) unicode = composed;
  }
  unicode.toLower(icu::Locale("en_US_POSIX"));
  std::string key;
  unicode.toUTF8String(key);
  return key;
}

std::vector<std::string> fileReferences(const ItemMetadata& metadata) {
  return references(metadata, true);
}

std::vector<std::string> nonThumbnailFileReferences(const ItemMetadata& metadata) {
  return references(metadata, false);
}

bool hasOnlySafeFileReferences(const ItemMetadata& metadata) {
  if (metadata.capture.thumbPath && !isSafeCardThumbnailReference(*metadata.capture.thumbPath)) {
    return false;
  }
  for (const std::string& name : nonThumbnailFileReferences(metadata)) {
    if (!isSafeFileReference(name) || nameKey(name) == cardThumbnailFileName) return false;
  }
  return true;
}

std::set<std::string> unreferencedFileReferences(const std::vector<std::string>& candidates,
                                                 const ItemMetadata& metadata) {
  std::unordered_set<std::string> referencedKeys;
  for (const std::string& name : fileReferences(metadata)) referencedKeys.insert(nameKey(name));
  std::set<std::string> unreferenced;
  for (const std::string& candidate : candidates) {
    if (!referencedKeys.contains(nameKey(candidate))) unreferenced.insert(candidate);
  }
  return unreferenced;
}

bool isContained(const fs::path& path, const fs::path& folder) {
  return isTextInside(resolvedPathText(path), resolvedPathText(folder));
}

bool isInTrash(const fs::path& path) {
  const fs::path normal = path.lexically_normal();
  for (const fs::path& component : normal) {
    if (isTrashFolderName(component.string())) return true;
  }
  // The user's own Trash of the freedesktop Trash standard has no dot in its name.
  std::string homeTrash = (fs::path(g_get_user_data_dir()) / "Trash").lexically_normal().string();
  std::string text = normal.string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return normal.is_absolute() && isTextInside(text, homeTrash);
}

bool isNonSymbolicDirectory(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace kvn::LibraryPathPolicy
