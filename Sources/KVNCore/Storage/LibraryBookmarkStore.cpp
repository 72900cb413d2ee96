/*
 * Turns a folder into a byte token kept in the user defaults, and turns that token back into a
 * usable folder. makeBookmarkData writes the layout that decodeToken reads, so the two must change
 * together. The bookmark and the default folder have separate keys but share this format.
 * Resolving tries the stored path, searches its parent folder by device and inode number if
 * nothing is there, and ends with an access check. A stale token is not rewritten here: the caller
 * has to save the returned folder again.
 */
#include "KVNCore/Storage/LibraryBookmarkStore.hpp"

#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KVNPlatform/Files/FolderListing.hpp"

namespace kvn {

namespace {

namespace fs = std::filesystem;

// The token is binary: this 8-byte mark with its format version, the folder's device and inode
// numbers as unsigned 64-bit little-endian values, then the absolute path's bytes. A path is
// stored as bytes because a Linux file name need not be valid UTF-8.
constexpr std::string_view bookmarkMark = "KVNBMK01";
constexpr std::size_t numberSize = 8;
constexpr std::size_t headerSize = bookmarkMark.size() + 2 * numberSize;

struct FolderToken {
  std::string path;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// Lowest byte first, whatever the machine's byte order: 258 becomes 2, 1 and six zeros.
void appendNumber(std::vector<std::uint8_t>& bytes, std::uint64_t value) {
  for (std::size_t i = 0; i < numberSize; ++i) {
    bytes.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
}

// The caller must make sure that eight bytes follow the offset; decodeToken does so with its size
// check.
std::uint64_t readNumber(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < numberSize; ++i) {
    // The cast comes before the shift because a byte promotes to int, which is too narrow for
    // shifts of up to 56 bits.
    value |= static_cast<std::uint64_t>(bytes[offset + i]) << (8 * i);
  }
  return value;
}

std::optional<FolderToken> decodeToken(const std::vector<std::uint8_t>& bytes) {
  // The header takes 8 + 2 * 8 = 24 bytes, so a token of exactly 24 has no path; refusing it here
  // also keeps path.front() below valid.
  if (bytes.size() <= headerSize) return std::nullopt;
  if (std::memcmp(bytes.data(), bookmarkMark.data(), bookmarkMark.size()) != 0) {
    return std::nullopt;
  }
  FolderToken token;
  token.device = readNumber(bytes, bookmarkMark.size());
  token.inode = readNumber(bytes, bookmarkMark.size() + numberSize);
  token.path.assign(bytes.begin() + headerSize, bytes.end());
  // A zero byte would cut the path short at c_str(), and another entry than the stored one would
  // be examined.
  if (token.path.front() != '/' || token.path.find('\0') != std::string::npos) return std::nullopt;
  return token;
}

// Inode numbers are unique only within one device, so both must match.
bool isSameFolder(const struct stat& status, const FolderToken& token) {
  return static_cast<std::uint64_t>(status.st_dev) == token.device &&
         static_cast<std::uint64_t>(status.st_ino) == token.inode;
}

// Looks for the remembered folder under another name in its old parent folder, which is where a
// rename in the file manager leaves it.
std::optional<fs::path> findRenamedFolder(const FolderToken& token) {
  const fs::path parent = fs::path(token.path).parent_path();
  for (const std::string& name : FolderListing::of(parent).names) {
    struct stat status {};
    const fs::path candidate = parent / name;
    // lstat keeps a symbolic link to the folder from being taken for the folder itself.
    if (::lstat(candidate.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
        isSameFolder(status, token)) {
      return candidate;
    }
  }
  return std::nullopt;
}

// The folder a token stored under `key` names, as it was when the token was made.
std::optional<TrashedFolderLocator::Folder> folderStoredUnder(std::string_view key,
                                                              UserDefaults& defaults) {
  // A missing and an unreadable token both give none here; resolveAndBeginAccess decodes for
  // itself because it reports the two differently.
  const auto bytes = defaults.data(key);
  if (!bytes) return std::nullopt;
  const auto token = decodeToken(*bytes);
  if (!token) return std::nullopt;
  return TrashedFolderLocator::Folder{
      .path = token->path, .device = token->device, .inode = token->inode};
}

LibraryBookmarkStore::ResolveResult resolutionFailure(const std::string& description) {
  return LibraryBookmarkStore::ResolveResult::failed(
      KVNLocalization::text("ブックマークを解決できません: %@", {description}));
}

}  // namespace

LibraryBookmarkStore::ResolveResult LibraryBookmarkStore::ResolveResult::resolved(
    std::filesystem::path url, bool isStale) {
  ResolveResult result;
  result.resultCase = Case::resolved;
  result.url = std::move(url);
  result.isStale = isStale;
  return result;
}

LibraryBookmarkStore::ResolveResult LibraryBookmarkStore::ResolveResult::failed(
    std::string reason) {
  ResolveResult result;
  result.resultCase = Case::failed;
  result.reason = std::move(reason);
  return result;
}

LibraryBookmarkStore::ResolveResult LibraryBookmarkStore::ResolveResult::noBookmark() {
  // The field defaults already say noBookmark, with an empty url and reason.
  return ResolveResult();
}

std::optional<std::vector<std::uint8_t>> LibraryBookmarkStore::makeBookmarkData(
    const std::filesystem::path& folder) {
  std::error_code error;
  const fs::path absolute = fs::absolute(folder, error).lexically_normal();
  if (error || absolute.empty()) return std::nullopt;
  struct stat status {};
  // stat follows a symbolic link, so a link's own path is stored with the numbers of the folder it
  // leads to. Resolving checks the stored path with stat too, so the numbers still agree.
  if (::stat(absolute.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return std::nullopt;

  // A final slash survives normalising, and parent_path of "/a/Lib/" is "/a/Lib", so
  // findRenamedFolder would search inside the folder instead of beside it.
  std::string path = absolute.string();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  std::vector<std::uint8_t> bytes(bookmarkMark.begin(), bookmarkMark.end());
  appendNumber(bytes, static_cast<std::uint64_t>(status.st_dev));
  appendNumber(bytes, static_cast<std::uint64_t>(status.st_ino));
  bytes.insert(bytes.end(), path.begin(), path.end());
  return bytes;
}

bool LibraryBookmarkStore::saveBookmark(const std::filesystem::path& folder,
                                        UserDefaults& defaults) {
  auto bytes = makeBookmarkData(folder);
  if (!bytes) return false;
  return defaults.setData(bookmarkKey, std::move(*bytes));
}

void LibraryBookmarkStore::clearBookmark(UserDefaults& defaults) { defaults.remove(bookmarkKey); }

// Looks only for the entry and does not decode it, so resolving may still fail after true.
bool LibraryBookmarkStore::hasBookmark(UserDefaults& defaults) {
  return defaults.data(bookmarkKey).has_value();
}

std::optional<TrashedFolderLocator::Folder> LibraryBookmarkStore::bookmarkedFolder(
    UserDefaults& defaults) {
  return folderStoredUnder(bookmarkKey, defaults);
}

bool LibraryBookmarkStore::rememberDefaultFolder(const std::filesystem::path& folder,
                                                 UserDefaults& defaults) {
  auto bytes = makeBookmarkData(folder);
  if (!bytes) return false;
  // Written only when it changed, so an ordinary start leaves the settings file alone.
  if (defaults.data(defaultFolderKey) == bytes) return true;
  return defaults.setData(defaultFolderKey, std::move(*bytes));
}

void LibraryBookmarkStore::forgetDefaultFolder(UserDefaults& defaults) {
  defaults.remove(defaultFolderKey);
}

std::optional<TrashedFolderLocator::Folder> LibraryBookmarkStore::rememberedDefaultFolder(
    UserDefaults& defaults) {
  return folderStoredUnder(defaultFolderKey, defaults);
}

LibraryBookmarkStore::ResolveResult LibraryBookmarkStore::resolveAndBeginAccess(
    UserDefaults& defaults) {
  const auto bytes = defaults.data(bookmarkKey);
  if (!bytes) return ResolveResult::noBookmark();
  const auto token = decodeToken(*bytes);
  if (!token) return resolutionFailure(KVNLocalization::text("ブックマークのデータを読み取れません"));

  fs::path url = token->path;
  bool isStale = false;
  struct stat status {};
  if (::stat(url.c_str(), &status) == 0) {
    if (!S_ISDIR(status.st_mode)) return resolutionFailure(g_strerror(ENOTDIR));
    // Another folder now has the remembered path: it is used, and the token is renewed.
    isStale = !isSameFolder(status, *token);
  } else {
    // Saved first, since the search makes system calls that may overwrite errno. Only a missing
    // entry starts the search; after other errors, such as a denied permission, the folder may
    // still be in its place.
    const int error = errno;
    const auto renamed = error == ENOENT ? findRenamedFolder(*token) : std::nullopt;
    if (!renamed) return resolutionFailure(g_strerror(error));
    url = *renamed;
    isStale = true;
  }

  // The access check in place of a sandbox grant: the folder must be listable and enterable.
  if (::access(url.c_str(), R_OK | X_OK) != 0) {
    return ResolveResult::failed(KVNLocalization::text(
        "選ばれたフォルダへのアクセス権を取得できません（移動・改名・削除の可能性）"));
  }
  return ResolveResult::resolved(url, isStale);
}

}  // namespace kvn
