#include "KVNPlatform/Files/TrashFolder.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace kvn {

namespace {

namespace fs = std::filesystem;

bool isRealFolder(const fs::path& path, struct stat* status = nullptr) {
  struct stat entry {};
  if (::lstat(path.c_str(), &entry) != 0 || !S_ISDIR(entry.st_mode)) return false;
  if (status) *status = entry;
  return true;
}

}  // namespace

TrashFolder::TrashFolder(fs::path folder, fs::path topFolder)
    : folder_(std::move(folder)), topFolder_(std::move(topFolder)) {}

fs::path TrashFolder::infoFile(std::string_view name) const {
  return infoFolder() / (std::string(name) + ".trashinfo");
}

std::vector<TrashFolder> TrashFolder::candidatesFor(const fs::path& original,
                                                    const fs::path& userDataFolder) {
  std::vector<TrashFolder> trashes;
  if (!userDataFolder.empty()) trashes.emplace_back(userDataFolder / "Trash", userDataFolder);
  const std::string uid = std::to_string(::getuid());
  for (fs::path top = original.parent_path(); !top.empty(); top = top.parent_path()) {
    if (isRealFolder(top / (".Trash-" + uid))) trashes.emplace_back(top / (".Trash-" + uid), top);
    struct stat shared {};
    if (isRealFolder(top / ".Trash", &shared) && (shared.st_mode & S_ISVTX) &&
        isRealFolder(top / ".Trash" / uid)) {
      trashes.emplace_back(top / ".Trash" / uid, top);
    }
    if (top == top.root_path()) break;
  }
  return trashes;
}

std::vector<std::string> TrashFolder::namesIn(const fs::path& folder,
                                              const std::stop_token& stop) {
  std::vector<std::string> names;
  DIR* directory = ::opendir(folder.c_str());
  if (!directory) return names;
  while (dirent* entry = ::readdir(directory)) {
    if (stop.stop_requested()) break;
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(directory);
  return names;
}

std::optional<std::string> TrashFolder::nameOfEntry(std::uint64_t device, std::uint64_t inode,
                                                    std::string_view likelyPrefix,
                                                    const std::stop_token& stop) const {
  const fs::path files = filesFolder();
  struct stat status {};
  if (!isRealFolder(files, &status) || static_cast<std::uint64_t>(status.st_dev) != device) {
    return std::nullopt;
  }
  std::vector<std::string> names = namesIn(files, stop);
  std::stable_partition(names.begin(), names.end(), [&](const std::string& name) {
    return !likelyPrefix.empty() && name.starts_with(likelyPrefix);
  });
  for (const std::string& name : names) {
    if (stop.stop_requested()) return std::nullopt;
    if (::lstat((files / name).c_str(), &status) == 0 &&
        static_cast<std::uint64_t>(status.st_dev) == device &&
        static_cast<std::uint64_t>(status.st_ino) == inode) {
      return name;
    }
  }
  return std::nullopt;
}

}  // namespace kvn
