/*
 * Works out where an entry goes in a Trash, what its info file says, and how to find it again, but
 * writes nothing to disk itself. For a move, ofVolumeAt and topOfVolume give the folders,
 * uniqueName the name and infoText the text to write. The way back runs through candidatesFor,
 * nameOfEntry and parseInfo, which undoes infoText when given the same top folder. Disk checks use
 * lstat on the last component, so a link standing in for a Trash folder does not count as one.
 */
#include "KVNPlatform/Files/TrashFolder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <utility>

#include <fmt/format.h>
#include <glib.h>

#include "KVNPlatform/Base/GLibPtr.hpp"
#include "KVNPlatform/Files/FolderListing.hpp"

namespace kvn {

namespace {

namespace fs = std::filesystem;

// Fills `status` only on success, so a caller must test the result before reading it.
bool isRealFolder(const fs::path& path, struct stat* status = nullptr) {
  struct stat entry {};
  if (::lstat(path.c_str(), &entry) != 0 || !S_ISDIR(entry.st_mode)) return false;
  if (status) *status = entry;
  return true;
}

// True when a volume is mounted on the folder. Bind mounts of one file system share its device
// number, and a rename across them fails all the same, so the kernel's own mark counts first.
bool isMountRoot(const fs::path& folder, dev_t device) {
  struct statx status {};
  // The mask says whether the mark is reported at all; without that test, a clear bit could be
  // taken for "not a mount".
  if (::statx(AT_FDCWD, folder.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &status) == 0 &&
      (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0) {
    return (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  }
  // Without the mark, a device number that differs from the parent's shows a mount. An unreadable
  // parent counts as one too, which ends the walk in topOfVolume.
  struct stat parent {};
  return ::lstat(folder.parent_path().c_str(), &parent) != 0 || parent.st_dev != device;
}

bool isDigits(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c >= '0' && c <= '9'; });
}

// "YYYY-MM-DDThh:mm:ss".
bool isDeletionDate(std::string_view text) {
  // The length is tested first, so the fixed positions below exist. Only the form is checked:
  // "2024-99-99T99:99:99" passes.
  return text.size() == 19 && isDigits(text.substr(0, 4)) && text[4] == '-' &&
         isDigits(text.substr(5, 2)) && text[7] == '-' && isDigits(text.substr(8, 2)) &&
         text[10] == 'T' && isDigits(text.substr(11, 2)) && text[13] == ':' &&
         isDigits(text.substr(14, 2)) && text[16] == ':' && isDigits(text.substr(17, 2));
}

// The values of Path and DeletionDate in the "[Trash Info]" group, as written.
struct InfoValues {
  // An absent key stays none, while "Path=" gives an empty string, which decodedPath then refuses.
  std::optional<std::string> path;
  std::optional<std::string> deletionDate;
};

InfoValues valuesIn(std::string_view text) {
  InfoValues values;
  bool inGroup = false;
  std::size_t start = 0;
  // With `<=`, a start equal to the size yields one last empty line; start then becomes size + 1
  // and the loop ends.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.starts_with("[")) {
      // Any other group header switches reading off, so a Path in a foreign group is ignored.
      inGroup = line == "[Trash Info]";
      continue;
    }
    if (!inGroup) continue;
    // The first Path wins; later duplicates are skipped.
    if (line.starts_with("Path=") && !values.path) values.path = std::string(line.substr(5));
    if (line.starts_with("DeletionDate=") && !values.deletionDate) {
      values.deletionDate = std::string(line.substr(13));
    }
  }
  return values;
}

std::optional<fs::path> decodedPath(const std::string& escaped, const fs::path& topFolder) {
  const GCharPtr unescaped(g_uri_unescape_string(escaped.c_str(), nullptr));
  // GLib returns null for a malformed escape or an encoded zero byte; both count as no path, as
  // does an empty value.
  if (!unescaped || !*unescaped.get()) return std::nullopt;
  const fs::path path = unescaped.get();
  return path.is_absolute() ? path : topFolder / path;
}

}  // namespace

TrashFolder::TrashFolder(fs::path folder, fs::path topFolder, Kind kind)
    : folder_(std::move(folder)), topFolder_(std::move(topFolder)), kind_(kind) {}

TrashFolder TrashFolder::home(const fs::path& userDataFolder) {
  return TrashFolder(userDataFolder / "Trash", userDataFolder, Kind::home);
}

std::vector<TrashFolder> TrashFolder::ofVolumeAt(const fs::path& top) {
  const std::string uid = std::to_string(::getuid());
  std::vector<TrashFolder> trashes;
  struct stat shared {};
  if (isRealFolder(top / ".Trash", &shared) && (shared.st_mode & S_ISVTX)) {
    trashes.emplace_back(top / ".Trash" / uid, top);
  }
  trashes.emplace_back(top / (".Trash-" + uid), top);
  return trashes;
}

fs::path TrashFolder::topOfVolume(const fs::path& path) {
  fs::path top = path.parent_path();
  struct stat status {};
  // With the parent unreadable there is no device to compare, so the path's root is the answer.
  if (::lstat(top.c_str(), &status) != 0) return top.root_path();
  while (top.has_relative_path() && !isMountRoot(top, status.st_dev)) top = top.parent_path();
  return top;
}

std::string TrashFolder::uniqueName(std::string_view name, int attempt) {
  if (attempt <= 1) return std::string(name);
  const std::size_t dot = name.find('.');
  // A leading dot is not a split point: ".bashrc" becomes ".bashrc.2", not "..2bashrc" or the
  // like.
  if (dot == std::string_view::npos || dot == 0) return fmt::format("{}.{}", name, attempt);
  return fmt::format("{}.{}{}", name.substr(0, dot), attempt, name.substr(dot));
}

std::string TrashFolder::infoText(const fs::path& original, std::string_view deletionDate) const {
  fs::path named = original.lexically_normal();
  if (kind_ == Kind::volume && !topFolder_.empty()) {
    const fs::path inside = named.lexically_relative(topFolder_.lexically_normal());
    // With top folder "/media/usb", "/media/usb/docs/a.txt" becomes "docs/a.txt", while
    // "/home/a.txt" gives a result starting with ".." and stays absolute.
    if (!inside.empty() && *inside.begin() != "..") named = inside;
  }
  // Bytes outside ASCII and control characters are encoded too, so a newline in a name becomes
  // "%0A" and cannot split the Path line that valuesIn reads.
  const GCharPtr escaped(g_uri_escape_string(named.c_str(), "/", FALSE));
  return fmt::format("[Trash Info]\nPath={}\nDeletionDate={}\n", escaped.get(), deletionDate);
}

std::string TrashFolder::deletionDateNow() {
  const std::time_t now = std::time(nullptr);
  std::tm local {};
  ::localtime_r(&now, &local);
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 give "2024-01".
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", local.tm_year + 1900, local.tm_mon + 1,
                     local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
}

std::optional<TrashFolder::Info> TrashFolder::parseInfo(std::string_view infoText,
                                                        const fs::path& topFolder) {
  InfoValues values = valuesIn(infoText);
  if (!values.path) return std::nullopt;
  std::optional<fs::path> path = decodedPath(*values.path, topFolder);
  if (!path) return std::nullopt;
  if (values.deletionDate && !isDeletionDate(*values.deletionDate)) values.deletionDate.reset();
  return Info{std::move(*path), std::move(values.deletionDate)};
}

fs::path TrashFolder::infoFile(std::string_view name) const {
  return infoFolder() / (std::string(name) + ".trashinfo");
}

std::vector<TrashFolder> TrashFolder::candidatesFor(const fs::path& original,
                                                    const fs::path& userDataFolder) {
  std::vector<TrashFolder> trashes;
  if (!userDataFolder.empty()) trashes.push_back(home(userDataFolder));
  const std::string uid = std::to_string(::getuid());
  // Climbs from the nearest folder up. The root is its own parent, so the break below ends an
  // absolute path; a relative one ends when the parent is empty.
  for (fs::path top = original.parent_path(); !top.empty(); top = top.parent_path()) {
    if (isRealFolder(top / (".Trash-" + uid))) trashes.emplace_back(top / (".Trash-" + uid), top);
    struct stat shared {};
    // Unlike ofVolumeAt, which names folders a move may still make, this lists only those that
    // exist.
    if (isRealFolder(top / ".Trash", &shared) && (shared.st_mode & S_ISVTX) &&
        isRealFolder(top / ".Trash" / uid)) {
      trashes.emplace_back(top / ".Trash" / uid, top);
    }
    if (top == top.root_path()) break;
  }
  return trashes;
}

std::optional<std::string> TrashFolder::nameOfEntry(std::uint64_t device, std::uint64_t inode,
                                                    std::string_view likelyPrefix,
                                                    const std::stop_token& stop) const {
  const fs::path files = filesFolder();
  struct stat status {};
  if (!isRealFolder(files, &status) || static_cast<std::uint64_t>(status.st_dev) != device) {
    return std::nullopt;
  }
  std::vector<std::string> names = FolderListing::of(files, FolderListing::unlimited, stop).names;
  // Only the order changes: a renamed entry is still found, just later.
  std::stable_partition(names.begin(), names.end(), [&](const std::string& name) {
    return !likelyPrefix.empty() && name.starts_with(likelyPrefix);
  });
  for (const std::string& name : names) {
    if (stop.stop_requested()) return std::nullopt;
    // An entry that vanished since the listing fails lstat and is passed over. The device is
    // compared again because inode numbers are unique only within one file system.
    if (::lstat((files / name).c_str(), &status) == 0 &&
        static_cast<std::uint64_t>(status.st_dev) == device &&
        static_cast<std::uint64_t>(status.st_ino) == inode) {
      return name;
    }
  }
  return std::nullopt;
}

}  // namespace kvn
