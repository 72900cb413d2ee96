#include "KVNCore/Storage/TrashedFolderLocator.hpp"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <glib.h>

#include "KVNPlatform/Base/GLibPtr.hpp"
#include "KVNPlatform/Files/BoundedFileReader.hpp"

namespace kvn {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view infoSuffix = ".trashinfo";

// One Trash folder and the folder its info files' relative paths start from.
struct Trash {
  fs::path folder;
  fs::path topFolder;
};

bool isRealFolder(const fs::path& path, struct stat* status = nullptr) {
  struct stat entry {};
  if (::lstat(path.c_str(), &entry) != 0 || !S_ISDIR(entry.st_mode)) return false;
  if (status) *status = entry;
  return true;
}

bool isTheFolder(const fs::path& path, const TrashedFolderLocator::Folder& folder) {
  struct stat status {};
  return isRealFolder(path, &status) && static_cast<std::uint64_t>(status.st_dev) == folder.device &&
         static_cast<std::uint64_t>(status.st_ino) == folder.inode;
}

// The path without "." and ".." and without a final separator.
std::string comparable(const fs::path& path) {
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

// The user's own Trash, then the Trash folders at the top of each folder above the old path
// that has one (a volume's top folder is one of them); the standard's ".Trash/<uid>" needs a
// real ".Trash" folder with the sticky bit.
std::vector<Trash> trashesFor(const fs::path& original, const fs::path& userDataFolder) {
  std::vector<Trash> trashes;
  if (!userDataFolder.empty()) trashes.push_back({userDataFolder / "Trash", userDataFolder});
  const std::string uid = std::to_string(::getuid());
  for (fs::path top = original.parent_path(); !top.empty(); top = top.parent_path()) {
    if (isRealFolder(top / (".Trash-" + uid))) trashes.push_back({top / (".Trash-" + uid), top});
    struct stat shared {};
    if (isRealFolder(top / ".Trash", &shared) && (shared.st_mode & S_ISVTX) &&
        isRealFolder(top / ".Trash" / uid)) {
      trashes.push_back({top / ".Trash" / uid, top});
    }
    if (top == top.root_path()) break;
  }
  return trashes;
}

// The names in a folder; none when it cannot be listed. Ends early, with what it has, when
// asked to stop.
std::vector<std::string> namesIn(const fs::path& folder, const std::stop_token& stop) {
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

std::optional<fs::path> findInTrash(const Trash& trash, const TrashedFolderLocator::Folder& folder,
                                    const std::stop_token& stop) {
  const std::string wanted = comparable(folder.path);
  const fs::path files = trash.folder / "files";
  for (const std::string& name : namesIn(trash.folder / "info", stop)) {
    if (stop.stop_requested()) return std::nullopt;
    if (name.size() <= infoSuffix.size() || !name.ends_with(infoSuffix)) continue;
    const fs::path entry = files / name.substr(0, name.size() - infoSuffix.size());
    std::string text;
    try {
      const std::vector<std::uint8_t> bytes = BoundedFileReader::read(
          trash.folder / "info" / name, TrashedFolderLocator::maximumInfoFileBytes);
      text.assign(bytes.begin(), bytes.end());
    } catch (const std::exception&) {
      continue;
    }
    const std::optional<fs::path> original = TrashedFolderLocator::originalPath(text, trash.topFolder);
    if (original && comparable(*original) == wanted && isTheFolder(entry, folder)) return entry;
  }
  for (const std::string& name : namesIn(files, stop)) {
    if (stop.stop_requested()) return std::nullopt;
    if (isTheFolder(files / name, folder)) return files / name;
  }
  return std::nullopt;
}

}  // namespace

std::optional<fs::path> TrashedFolderLocator::originalPath(std::string_view infoText,
                                                           const fs::path& topFolder) {
  bool inGroup = false;
  std::size_t start = 0;
  while (start <= infoText.size()) {
    std::size_t end = infoText.find('\n', start);
    if (end == std::string_view::npos) end = infoText.size();
    std::string_view line = infoText.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with("[")) {
      inGroup = line == "[Trash Info]";
      continue;
    }
    if (!inGroup || !line.starts_with("Path=")) continue;
    const std::string escaped(line.substr(5));
    const GCharPtr unescaped(g_uri_unescape_string(escaped.c_str(), nullptr));
    if (!unescaped || !*unescaped.get()) return std::nullopt;
    const fs::path path = unescaped.get();
    return path.is_absolute() ? path : topFolder / path;
  }
  return std::nullopt;
}

std::optional<fs::path> TrashedFolderLocator::find(const Folder& folder,
                                                   const fs::path& userDataFolder,
                                                   std::stop_token stop) {
  if (!folder.path.is_absolute()) return std::nullopt;
  for (const Trash& trash : trashesFor(folder.path, userDataFolder)) {
    if (std::optional<fs::path> found = findInTrash(trash, folder, stop)) return found;
    if (stop.stop_requested()) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace kvn
