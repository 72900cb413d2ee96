#include "KVNCore/Library/LibraryRelocationService.hpp"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <limits>
#include <system_error>

#include <glib.h>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KVNPlatform/Base/GLibPtr.hpp"

namespace kvn {

namespace fs = std::filesystem;
using KVNLocalization::text;

namespace {

// Staging names are random, so a collision means another staging folder of the same name
// exists by chance; a few fresh names settle it, and more collisions than this point to
// something else making names in the folder.
constexpr int maxStagingNameAttempts = 8;

// The length of a UUID in its usual text form.
constexpr std::size_t uuidTextLength = 36;

[[noreturn]] void throwErrno(int error, const std::string& what) {
  throw std::system_error(error != 0 ? error : EIO, std::generic_category(), what);
}

std::string upperCaseUUID() {
  std::string uuid(GCharPtr(g_uuid_string_random()).get());
  for (char& character : uuid) {
    if (character >= 'a' && character <= 'z') character = static_cast<char>(character - 'a' + 'A');
  }
  return uuid;
}

// Canonical composition of one path component, so that names that differ only in Unicode
// normalisation compare equal. A component that is not UTF-8 stays as its bytes.
std::string composed(const std::string& component) {
  const GCharPtr normal(g_utf8_normalize(component.data(),
                                         static_cast<gssize>(component.size()),
                                         G_NORMALIZE_DEFAULT_COMPOSE));
  if (!normal) return component;
  return normal.get();
}

std::vector<std::string> composedComponents(const fs::path& path) {
  std::vector<std::string> components;
  for (const auto& component : path) {
    const std::string piece = component.string();
    if (piece.empty() || piece == ".") continue;
    components.push_back(composed(piece));
  }
  return components;
}

// The path made absolute and resolved as far as it exists, so that a link in a parent folder
// cannot make two spellings of one place look unrelated.
fs::path resolvedPath(const fs::path& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  if (error) absolute = path;
  fs::path resolved = fs::weakly_canonical(absolute, error);
  return error ? absolute.lexically_normal() : resolved;
}

void removeQuietly(const fs::path& path, FileManager& fileManager) {
  try {
    fileManager.removeItem(path);
  } catch (...) {
    // A staging folder that cannot be removed is left behind; the next relocation into the
    // same folder removes it.
  }
}

void synchronizeDirectory(const fs::path& folder) {
  const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) throwErrno(errno, "open " + folder.string());
  const int result = ::fsync(descriptor);
  const int error = errno;
  ::close(descriptor);
  if (result != 0) throwErrno(error, "fsync " + folder.string());
}

}  // namespace

bool LibraryRelocationService::Configuration::isValid() const {
  return maxEntryCount >= 1 && maxDepth >= 1 && maxCopyAttempts >= 1 && maxFileBytes >= 1 &&
         maxTotalBytes >= 1 && reservedFreeBytes >= 0;
}

LibraryRelocationService::Configuration LibraryRelocationService::settingsConfiguration() {
  // The library holds a few files per capture, so 50,000 entries and 128 GiB leave room for
  // years of captures, while a folder that is not a library (a home folder chosen by mistake)
  // is refused before the copy fills a disk. One 2 GiB file is more than any capture or video
  // the application writes. Two attempts ride out one capture saved during the copy. 2 GiB
  // stay free on the target volume so the desktop keeps working after the copy.
  constexpr std::int64_t gibibyte = 1024LL * 1024 * 1024;
  return Configuration{.maxEntryCount = 50'000,
                       .maxDepth = 128,
                       .maxCopyAttempts = 2,
                       .maxFileBytes = 2 * gibibyte,
                       .maxTotalBytes = 128 * gibibyte,
                       .reservedFreeBytes = 2 * gibibyte};
}

std::string LibraryRelocationService::Failure::description() const {
  switch (case_) {
    case Case::unsafeEntry:
      return text("ライブラリに対応していないファイルがあります: %@", {path_});
    case Case::tooManyEntries:
      return text("ライブラリの項目数が上限（%lld件）を超えています。", {limit_});
    case Case::nestingTooDeep:
      return text("ライブラリのフォルダ階層が上限（%lld階層）を超えています。", {limit_});
    case Case::fileTooLarge:
      return text("ライブラリのファイルが上限（%lldバイト）を超えています: %@", {limit_, path_});
    case Case::libraryTooLarge:
      return text("ライブラリの合計容量が移動上限（%lldバイト）を超えています。", {limit_});
    case Case::invalidConfiguration:
      return text("ライブラリ移動の安全上限が不正です。");
    case Case::overlappingLocations:
      return text("移動元と移動先のライブラリを重ねることはできません。");
    case Case::unsafeSource:
      return text("移動元のライブラリが安全なフォルダではありません。");
    case Case::unsafeDestination:
      return text("移動先のライブラリが安全なフォルダではありません。");
    case Case::invalidEntryName:
      return text("ライブラリに不正なファイル名があります。");
    case Case::insufficientCapacity:
      return text("移動先の空き容量が不足しています。");
    case Case::sourceChanged:
      return text("コピー中にライブラリが変更されました。取り込み完了後にもう一度お試しください。");
    case Case::stagingVerificationFailed:
      return text("コピーしたライブラリを検証できませんでした。");
  }
  return {};
}

const char* LibraryRelocationService::Failure::what() const noexcept {
  switch (case_) {
    case Case::unsafeEntry: return "unsafeEntry";
    case Case::tooManyEntries: return "tooManyEntries";
    case Case::nestingTooDeep: return "nestingTooDeep";
    case Case::fileTooLarge: return "fileTooLarge";
    case Case::libraryTooLarge: return "libraryTooLarge";
    case Case::invalidConfiguration: return "invalidConfiguration";
    case Case::overlappingLocations: return "overlappingLocations";
    case Case::unsafeSource: return "unsafeSource";
    case Case::unsafeDestination: return "unsafeDestination";
    case Case::invalidEntryName: return "invalidEntryName";
    case Case::insufficientCapacity: return "insufficientCapacity";
    case Case::sourceChanged: return "sourceChanged";
    case Case::stagingVerificationFailed: return "stagingVerificationFailed";
  }
  return "relocation failure";
}

LibraryRelocationService::Outcome LibraryRelocationService::relocate(
    const fs::path& source, const fs::path& target, const Configuration& configuration,
    FileManager& fileManager, const AfterCopyEntry& afterCopyEntry) {
  if (!configuration.isValid()) throw Failure(Failure::Case::invalidConfiguration);
  if (locationsOverlap(source, target)) throw Failure(Failure::Case::overlappingLocations);

  fileManager.createDirectories(target.parent_path());
  removeLeftoverStagingDirectories(target, fileManager);

  if (const auto existing = statusIfPresent(target)) {
    if (S_ISDIR(existing->st_mode)) return Outcome::usedExisting(target);
    throw Failure(Failure::Case::unsafeDestination);
  }

  const auto sourceStatus = statusIfPresent(source);
  if (!sourceStatus) {
    const fs::path staging = makeStagingDirectory(target, fileManager);
    try {
      synchronizeDirectory(staging);
    } catch (...) {
      removeQuietly(staging, fileManager);
      throw;
    }
    return installStaging(staging, target, fileManager) ? Outcome::createdEmpty(target)
                                                        : Outcome::usedExisting(target);
  }
  if (!S_ISDIR(sourceStatus->st_mode)) throw Failure(Failure::Case::unsafeSource);
  const Identity sourceIdentity = Identity::of(*sourceStatus);

  fs::path staging = makeStagingDirectory(target, fileManager);
  for (std::int64_t attempt = 1;; ++attempt) {
    try {
      const Snapshot first = snapshot(source, configuration, true);
      if (!first.root.isSameObject(sourceIdentity)) throw Failure(Failure::Case::sourceChanged);
      validateCapacity(first.totalFileBytes, configuration.reservedFreeBytes, target);
      copySnapshot(first, source, staging, attempt, fileManager, afterCopyEntry);

      const Snapshot second = snapshot(source, configuration, true);
      if (!second.root.isSameObject(sourceIdentity) || second.entries != first.entries ||
          second.totalFileBytes != first.totalFileBytes) {
        throw Failure(Failure::Case::sourceChanged);
      }
      verifyStaging(staging, first, configuration);
      synchronizeDirectories(first, staging);
      break;
    } catch (const Failure& failure) {
      removeQuietly(staging, fileManager);
      if (failure.failureCase() != Failure::Case::sourceChanged ||
          attempt >= configuration.maxCopyAttempts) {
        throw;
      }
      staging = makeStagingDirectory(target, fileManager);
    } catch (...) {
      removeQuietly(staging, fileManager);
      throw;
    }
  }
  return installStaging(staging, target, fileManager) ? Outcome::copied(target)
                                                      : Outcome::usedExisting(target);
}

bool LibraryRelocationService::locationsOverlap(const fs::path& first, const fs::path& second) {
  const auto a = composedComponents(resolvedPath(first));
  const auto b = composedComponents(resolvedPath(second));
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t index = 0; index < common; ++index) {
    if (a[index] != b[index]) return false;
  }
  return true;
}

std::optional<struct ::stat> LibraryRelocationService::statusIfPresent(const fs::path& path) {
  struct ::stat status {};
  if (::lstat(path.c_str(), &status) == 0) return status;
  if (errno == ENOENT) return std::nullopt;
  throwErrno(errno, "lstat " + path.string());
}

fs::path LibraryRelocationService::makeStagingDirectory(const fs::path& target,
                                                        FileManager& fileManager) {
  (void)fileManager;
  const fs::path parent = target.parent_path();
  for (int attempt = 0; attempt < maxStagingNameAttempts; ++attempt) {
    const fs::path staging = parent / (std::string(stagingPrefix) + upperCaseUUID());
    // Owner only: the copy of a private library must not be readable by others while it is
    // being made. A umask can only narrow the mode, never widen it.
    if (::mkdir(staging.c_str(), 0700) == 0) return staging;
    if (errno != EEXIST) throwErrno(errno, "mkdir " + staging.string());
  }
  throwErrno(EEXIST, "mkdir staging folder in " + parent.string());
}

bool LibraryRelocationService::isStagingDirectoryName(std::string_view name) {
  if (!name.starts_with(stagingPrefix)) return false;
  const std::string_view uuid = name.substr(stagingPrefix.size());
  if (uuid.size() != uuidTextLength) return false;
  for (std::size_t index = 0; index < uuid.size(); ++index) {
    const char character = uuid[index];
    const bool hyphenPlace = index == 8 || index == 13 || index == 18 || index == 23;
    if (hyphenPlace) {
      if (character != '-') return false;
    } else if (!((character >= '0' && character <= '9') || (character >= 'A' && character <= 'F'))) {
      return false;
    }
  }
  return true;
}

void LibraryRelocationService::removeLeftoverStagingDirectories(const fs::path& target,
                                                                FileManager& fileManager) {
  std::vector<FileEntry> entries;
  try {
    entries = fileManager.contentsOfDirectory(target.parent_path());
  } catch (...) {
    return;
  }
  for (const auto& entry : entries) {
    // Only folders of the staging form are ours; a link or file of that name is left alone.
    if (entry.kind != FileKind::directory || !isStagingDirectoryName(entry.name)) continue;
    const fs::path candidate = target.parent_path() / entry.name;
    // A staging folder is made by this user with mode 0700 and keeps it; a folder of the same
    // name that another user owns, or whose mode someone changed, is not one of ours.
    std::optional<struct ::stat> status;
    try {
      status = statusIfPresent(candidate);
    } catch (...) {
      continue;
    }
    if (!status || !S_ISDIR(status->st_mode) || status->st_uid != ::geteuid() ||
        (status->st_mode & 07777) != 0700) {
      continue;
    }
    removeQuietly(candidate, fileManager);
  }
}

std::optional<std::int64_t> LibraryRelocationService::availableCapacity(const fs::path& path) {
  struct ::statvfs volume {};
  if (::statvfs(path.c_str(), &volume) != 0) return std::nullopt;
  const unsigned long long blockSize = volume.f_frsize != 0 ? volume.f_frsize : volume.f_bsize;
  const unsigned long long blocks = volume.f_bavail;
  constexpr auto maximum = static_cast<unsigned long long>(std::numeric_limits<std::int64_t>::max());
  if (blockSize != 0 && blocks > maximum / blockSize) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(blocks * blockSize);
}

void LibraryRelocationService::validateCapacity(std::int64_t requiredBytes,
                                                std::int64_t reserveBytes,
                                                std::optional<std::int64_t> availableBytes) {
  if (!availableBytes) return;
  std::int64_t needed = 0;
  if (requiredBytes < 0 || reserveBytes < 0 ||
      __builtin_add_overflow(requiredBytes, reserveBytes, &needed) || needed > *availableBytes) {
    throw Failure(Failure::Case::insufficientCapacity);
  }
}

void LibraryRelocationService::validateCapacity(std::int64_t requiredBytes,
                                                std::int64_t reserveBytes,
                                                const fs::path& target) {
  validateCapacity(requiredBytes, reserveBytes, availableCapacity(target.parent_path()));
}

bool LibraryRelocationService::installStaging(const fs::path& staging, const fs::path& target,
                                              FileManager& fileManager) {
  // Only the exclusive rename may install the library: where the file system refuses the flag
  // (EINVAL), the relocation fails rather than fall back to a rename that could replace a
  // folder created at the target meanwhile.
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    const int error = errno;
    removeQuietly(staging, fileManager);
    if (error == EEXIST) {
      const auto status = statusIfPresent(target);
      if (status && S_ISDIR(status->st_mode)) return false;
      throw Failure(Failure::Case::unsafeDestination);
    }
    throwErrno(error, "rename " + staging.string() + " to " + target.string());
  }
  // The new name must reach the disk before success is reported; otherwise a power cut could
  // leave the settings pointing at a folder that the file system forgot.
  synchronizeDirectory(target.parent_path());
  return true;
}

}  // namespace kvn
