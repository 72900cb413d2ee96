#include "KVNPlatform/Files/TrashWriter.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <span>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "KVNPlatform/Base/Logger.hpp"
#include "KVNPlatform/Files/FileManager.hpp"

namespace kvn::TrashWriter {

namespace {

namespace fs = std::filesystem;

// The most names tried for one entry in a Trash before the move gives up.
constexpr int maximumTrashNameAttempts = 10'000;

// What a folder of the Trash may allow: its owner only, as the Trash standard asks.
constexpr fs::perms trashFolderPermissions = fs::perms::owner_all;
constexpr fs::perms infoFilePermissions = fs::perms::owner_read | fs::perms::owner_write;

[[noreturn]] void throwErrno(int code, const std::string& what, const fs::path& path) {
  throw std::system_error(code, std::generic_category(), what + " " + path.string());
}

int errnoOf(const std::system_error& error) {
  return error.code().category() == std::generic_category() ||
                 error.code().category() == std::system_category()
             ? error.code().value()
             : EIO;
}

bool isInside(const fs::path& path, const fs::path& folder) {
  const fs::path inside = path.lexically_relative(folder);
  return !inside.empty() && *inside.begin() != "..";
}

// True when an entry at `entry` lies on the file system of `trash`, or of the nearest folder
// above it that exists, since a move makes the Trash. Both are followed through links, as the
// rename follows them.
bool liesOnFileSystemOf(const TrashFolder& trash, const fs::path& entry) {
  fs::path existing = trash.folder();
  struct stat trashStatus {};
  while (::stat(existing.c_str(), &trashStatus) != 0 && existing.has_relative_path()) {
    existing = existing.parent_path();
  }
  struct stat entryStatus {};
  return ::stat(entry.parent_path().c_str(), &entryStatus) == 0 &&
         ::stat(existing.c_str(), &trashStatus) == 0 && entryStatus.st_dev == trashStatus.st_dev;
}

// The user's own Trash may be a link to a folder of the user's on another disk: the standard's
// rules against links are for the Trash a volume's users share. The Trash is then worked on at
// the folder the link leads to, whose own checks follow, so that the folder flushed is that
// folder and not the link.
TrashFolder followingHomeLink(const TrashFolder& trash) {
  struct stat status {};
  if (trash.kind() != TrashFolder::Kind::home || ::lstat(trash.folder().c_str(), &status) != 0 ||
      !S_ISLNK(status.st_mode)) {
    return trash;
  }
  std::error_code error;
  fs::path target = fs::canonical(trash.folder(), error);
  if (error) throwErrno(error.value(), "trash folder", trash.folder());
  return TrashFolder(std::move(target), trash.topFolder(), TrashFolder::Kind::home);
}

// Makes each missing folder, which only the user may enter.
void makeFolders(FileManager& files, const std::vector<fs::path>& missing) {
  for (const fs::path& folder : missing) {
    try {
      files.createDirectory(folder, trashFolderPermissions);
    } catch (const std::system_error& error) {
      // Made meanwhile by another program: as good as made here, when it passes the checks.
      if (errnoOf(error) != EEXIST) throw;
    }
  }
}

// Refuses a folder of the Trash that is a link or another user's.
void check(const fs::path& folder) {
  struct stat status {};
  if (::lstat(folder.c_str(), &status) != 0) throwErrno(errno, "trash folder", folder);
  if (!S_ISDIR(status.st_mode)) throwErrno(ENOTDIR, "trash folder", folder);
  if (status.st_uid != ::getuid()) throwErrno(EPERM, "trash folder", folder);
}

// Makes the folders of a Trash that are missing and flushes the folders that hold them, so that
// an entry moved into the Trash later cannot outlive them. The Trash folder is checked before
// anything is made in it, so that nothing is made through a link in its place.
void prepare(FileManager& files, const TrashFolder& trash) {
  std::vector<fs::path> missing;
  for (fs::path folder = trash.folder();
       folder.has_relative_path() && files.kindOfEntry(folder) == FileKind::missing;
       folder = folder.parent_path()) {
    missing.insert(missing.begin(), folder);
  }
  makeFolders(files, missing);
  check(trash.folder());
  std::vector<fs::path> inside;
  for (const fs::path& folder : {trash.filesFolder(), trash.infoFolder()}) {
    if (files.kindOfEntry(folder) == FileKind::missing) inside.push_back(folder);
  }
  makeFolders(files, inside);
  check(trash.filesFolder());
  check(trash.infoFolder());
  missing.insert(missing.end(), inside.begin(), inside.end());
  for (const fs::path& folder : missing) files.synchronizeDirectory(folder.parent_path());
}

// Flushes what the move changed, the Trash first: a cut between the two flushes leaves the
// entry in both folders, which a fresh start reads as in the Trash, never in neither. So the
// folder the entry left is flushed only once the Trash has been.
TrashMove flushAfterMove(FileManager& files, const fs::path& path, const TrashFolder& trash) {
  for (const fs::path& changed : {trash.filesFolder(), path.parent_path()}) {
    try {
      files.synchronizeDirectory(changed);
    } catch (const std::system_error& error) {
      Logger::store().error(fmt::format(
          "TrashWriter: an entry moved to the Trash may come back after a power cut: flushing "
          "{} failed: {}",
          LogPrivacy::value(changed.string()), LogPrivacy::value(error.what())));
      return TrashMove::notYetFlushed;
    }
  }
  return TrashMove::flushed;
}

// Moves the entry into one prepared Trash; none when the Trash lies on another file system.
std::optional<TrashMove> moveInto(FileManager& files, const fs::path& path,
                                  const TrashFolder& trash) {
  const std::string text = trash.infoText(path, TrashFolder::deletionDateNow());
  const auto bytes = std::as_bytes(std::span(text.data(), text.size()));
  const std::string ownName = path.filename().string();
  for (int attempt = 1; attempt <= maximumTrashNameAttempts; ++attempt) {
    const std::string name = TrashFolder::uniqueName(ownName, attempt);
    const fs::path entry = trash.filesFolder() / name;
    const fs::path info = trash.infoFile(name);
    if (files.kindOfEntry(entry) != FileKind::missing) continue;
    try {
      files.writeFile(info, bytes, infoFilePermissions, FileCreation::exclusive);
    } catch (const std::system_error& error) {
      if (errnoOf(error) == EEXIST) continue;
      throw;
    }
    try {
      files.synchronizeFile(info);
      files.synchronizeDirectory(trash.infoFolder());
      files.moveExclusive(path, entry);
    } catch (const std::system_error& error) {
      // An info file without its entry would restore nothing: it goes again. A Trash ignores
      // one left behind, so a failure to remove it is not the caller's.
      try {
        files.removeFile(info);
      } catch (const std::system_error&) {
      }
      files.synchronizeDirectoryBestEffort(trash.infoFolder());
      if (errnoOf(error) == EEXIST) continue;
      if (errnoOf(error) == EXDEV) return std::nullopt;
      throw;
    }
    return flushAfterMove(files, path, trash);
  }
  throwErrno(EEXIST, "no free name in the Trash for", path);
}

}  // namespace

std::vector<TrashFolder> destinationsFor(const fs::path& entry,
                                         const std::optional<TrashFolder>& home,
                                         const fs::path& volumeTop) {
  std::vector<TrashFolder> trashes;
  if (home && liesOnFileSystemOf(*home, entry)) {
    // An entry inside the user's Trash is never moved into it again.
    std::error_code error;
    const fs::path target = fs::weakly_canonical(home->folder(), error);
    if (!isInside(entry, home->folder()) && (error || !isInside(entry, target))) {
      trashes.push_back(*home);
    }
  }
  for (TrashFolder& trash : TrashFolder::ofVolumeAt(volumeTop)) trashes.push_back(std::move(trash));
  return trashes;
}

TrashMove move(FileManager& files, const fs::path& path, const std::vector<TrashFolder>& trashes) {
  if (files.kindOfEntry(path) == FileKind::missing) throwErrno(ENOENT, "trash", path);
  for (std::size_t index = 0; index < trashes.size(); ++index) {
    std::optional<TrashFolder> trash;
    try {
      trash = followingHomeLink(trashes[index]);
      prepare(files, *trash);
    } catch (const std::system_error& error) {
      const bool sharedVolumeTrash = trashes[index].kind() == TrashFolder::Kind::volume &&
                                     index + 1 < trashes.size();
      if (!sharedVolumeTrash) throw;
      Logger::store().notice(
          fmt::format("TrashWriter: the Trash {} is refused ({}); trying the next one",
                      LogPrivacy::value(trashes[index].folder().string()),
                      LogPrivacy::value(error.what())));
      continue;
    }
    if (const std::optional<TrashMove> moved = moveInto(files, path, *trash)) return *moved;
    Logger::store().notice(fmt::format(
        "TrashWriter: the Trash {} lies on another file system than {}; trying the next one",
        LogPrivacy::value(trash->folder().string()), LogPrivacy::value(path.string())));
  }
  throwErrno(EXDEV, "no Trash on the file system of", path);
}

}  // namespace kvn::TrashWriter
