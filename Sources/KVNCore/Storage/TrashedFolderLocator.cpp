/*
 * Searches the candidate Trash folders in turn for a folder known by path, device and inode.
 * Within each one, findInTrash() goes from the info files to a scan by number, and isTheFolder()
 * confirms the entry on disk before either way returns it. A stop request and a fruitless search
 * give the same empty result.
 */
#include "KVNCore/Storage/TrashedFolderLocator.hpp"

#include <sys/stat.h>

#include <string>
#include <vector>

#include "KVNPlatform/Files/BoundedFileReader.hpp"
#include "KVNPlatform/Files/FolderListing.hpp"
#include "KVNPlatform/Files/TrashFolder.hpp"

namespace kvn {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view infoSuffix = ".trashinfo";

// Uses lstat, so a symbolic link that points to the folder is judged as a link and refused. Both
// numbers must match, since an inode number is unique only within its file system.
bool isTheFolder(const fs::path& path, const TrashedFolderLocator::Folder& folder) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
         static_cast<std::uint64_t>(status.st_dev) == folder.device &&
         static_cast<std::uint64_t>(status.st_ino) == folder.inode;
}

// The path without "." and ".." and without a final separator.
std::string comparable(const fs::path& path) {
  // The work is on the text alone, as the old path need not exist any more: "/a/b/../c/" becomes
  // "/a/c". The size test below keeps the root "/" whole.
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

std::optional<fs::path> findInTrash(const TrashFolder& trash,
                                    const TrashedFolderLocator::Folder& folder,
                                    const std::stop_token& stop) {
  const std::string wanted = comparable(folder.path);
  const FolderListing infoFiles =
      FolderListing::of(trash.infoFolder(), FolderListing::unlimited, stop);
  for (const std::string& name : infoFiles.names) {
    if (stop.stop_requested()) return std::nullopt;
    // A file named just ".trashinfo" would leave an empty entry name; "notes.trashinfo" leads to
    // the entry "notes".
    if (name.size() <= infoSuffix.size() || !name.ends_with(infoSuffix)) continue;
    const fs::path entry = trash.filesFolder() / name.substr(0, name.size() - infoSuffix.size());
    std::string text;
    try {
      const std::vector<std::uint8_t> bytes = BoundedFileReader::read(
          trash.infoFolder() / name, TrashedFolderLocator::maximumInfoFileBytes);
      text.assign(bytes.begin(), bytes.end());
    } catch (const std::exception&) {
      // An info file that cannot be read, or is over the limit, costs only its own entry.
      continue;
    }
    // Another program's info file may carry a date of another form; its Path still counts.
    const std::optional<TrashFolder::Info> info = TrashFolder::parseInfo(text, trash.topFolder());
    // Several info files can name the same old path, so a match whose entry is another folder does
    // not end the loop.
    if (info && comparable(info->originalPath) == wanted && isTheFolder(entry, folder)) {
      return entry;
    }
  }
  const std::optional<std::string> name = trash.nameOfEntry(folder.device, folder.inode, {}, stop);
  if (!name || !isTheFolder(trash.filesFolder() / *name, folder)) return std::nullopt;
  return trash.filesFolder() / *name;
}

}  // namespace

std::optional<fs::path> TrashedFolderLocator::find(const Folder& folder,
                                                   const fs::path& userDataFolder,
                                                   std::stop_token stop) {
  if (!folder.path.is_absolute()) return std::nullopt;
  for (const TrashFolder& trash : TrashFolder::candidatesFor(folder.path, userDataFolder)) {
    if (std::optional<fs::path> found = findInTrash(trash, folder, stop)) return found;
    // findInTrash() returns nothing both when stopped and when it misses, so the stop is tested
    // here before the next Trash.
    if (stop.stop_requested()) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace kvn
