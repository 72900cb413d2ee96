#include "KVNCaptureKit/Video/VideoTemporaryFolder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <glib.h>

#include "KVNPlatform/Base/UUIDText.hpp"
#include "KVNPlatform/Files/FolderListing.hpp"

namespace kvn {

namespace {

std::mutex folderMutex;
std::filesystem::path* createdFolder = nullptr;

// The folder's name before mkdtemp's six random letters and digits.
constexpr std::string_view folderPrefix = "kvn-video-";
constexpr std::size_t folderRandomLength = 6;
bool isFolderName(std::string_view name) {
  if (name.size() != folderPrefix.size() + folderRandomLength || !name.starts_with(folderPrefix))
    return false;
  for (const char c : name.substr(folderPrefix.size()))
    if (!g_ascii_isalnum(c)) return false;
  return true;
}

// A descriptor closed when it goes out of scope.
struct Descriptor {
  int value = -1;
  ~Descriptor() {
    if (value >= 0) ::close(value);
  }
};

// The names in the open folder, at most `budget` of them, which counts down by what is read.
// Reading stops at a stop request.
std::vector<std::string> namesIn(int folder, std::int64_t& budget, const std::stop_token& stop) {
  FolderListing listing = FolderListing::of(folder, std::max<std::int64_t>(budget, 0), stop);
  budget -= static_cast<std::int64_t>(listing.names.size());
  return std::move(listing.names);
}

bool olderThan(const struct stat& status, const struct timespec& cutoff) {
  return status.st_mtim.tv_sec < cutoff.tv_sec ||
         (status.st_mtim.tv_sec == cutoff.tv_sec && status.st_mtim.tv_nsec < cutoff.tv_nsec);
}

// Removes the stale files of the video road from one leftover folder, then the folder when
// that empties it.
void sweepFolder(int parent, const std::string& name, const struct timespec& cutoff,
                 std::int64_t& budget, const std::stop_token& stop) {
  struct stat status {};
  if (::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
      !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() ||
      (status.st_mode & 0777) != 0700 || !olderThan(status, cutoff)) {
    return;
  }
  Descriptor folder{::openat(parent, name.c_str(),
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)};
  struct stat opened {};
  // The folder checked is the folder opened, not one put in its place meanwhile.
  if (folder.value < 0 || ::fstat(folder.value, &opened) != 0 || opened.st_dev != status.st_dev ||
      opened.st_ino != status.st_ino) {
    return;
  }
  for (const std::string& file : namesIn(folder.value, budget, stop)) {
    if (stop.stop_requested()) return;
    struct stat fileStatus {};
    if (VideoTemporaryFolder::isTemporaryFileName(file) &&
        ::fstatat(folder.value, file.c_str(), &fileStatus, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(fileStatus.st_mode) && olderThan(fileStatus, cutoff)) {
      ::unlinkat(folder.value, file.c_str(), 0);
    }
  }
  // Refused while anything is left in it.
  ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

void removeFolderIfEmpty() {
  // rmdir refuses a folder that still holds entries, so files in use are never lost.
  if (createdFolder) ::rmdir(createdFolder->c_str());
}

// True while the folder made earlier is still ours: a folder (not a link put in its place) of
// this user that nobody else may enter.
bool stillPrivate(const std::filesystem::path& folder) {
  struct stat status {};
  return ::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
         status.st_uid == ::geteuid() && (status.st_mode & 0777) == 0700;
}

}  // namespace

std::filesystem::path VideoTemporaryFolder::path() {
  const std::lock_guard lock(folderMutex);
  // A cleaner of the system temporary folder may have removed a folder left unused for days; a
  // new one is made then.
  if (createdFolder && stillPrivate(*createdFolder)) return *createdFolder;
  std::string pattern = (std::filesystem::temp_directory_path() / "kvn-video-XXXXXX").string();
  if (g_mkdtemp_full(pattern.data(), 0700) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  if (createdFolder) {
    *createdFolder = pattern;
  } else {
    createdFolder = new std::filesystem::path(pattern);
    std::atexit(removeFolderIfEmpty);
  }
  return *createdFolder;
}

std::string VideoTemporaryFolder::makeName(std::string_view prefix, std::string_view suffix) {
  return std::string(prefix) + UUIDText::randomUpperCase() + std::string(suffix);
}

bool VideoTemporaryFolder::isTemporaryFileName(std::string_view name) {
  if (!name.starts_with("kvn-") && !name.starts_with(".tmp-kvn-")) return false;
  const std::size_t extension = name.rfind('.');
  const std::string_view stem =
      extension == std::string_view::npos || extension == 0 ? name : name.substr(0, extension);
  return stem.size() > UUIDText::length &&
         UUIDText::isUpperCase(stem.substr(stem.size() - UUIDText::length));
}

void VideoTemporaryFolder::sweepLeftovers(const std::filesystem::path& parent,
                                          std::chrono::seconds age, const std::stop_token& stop,
                                          std::int64_t maximumEntries) noexcept {
  try {
    struct timespec cutoff {};
    ::clock_gettime(CLOCK_REALTIME, &cutoff);
    cutoff.tv_sec -= age.count();
    std::string own;
    {
      const std::lock_guard lock(folderMutex);
      if (createdFolder) own = createdFolder->filename().string();
    }
    const Descriptor folder{::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
    if (folder.value < 0) return;
    std::int64_t budget = maximumEntries;
    for (const std::string& name : namesIn(folder.value, budget, stop)) {
      if (stop.stop_requested()) return;
      if (isFolderName(name) && name != own) sweepFolder(folder.value, name, cutoff, budget, stop);
    }
  } catch (...) {
    // The sweep is housekeeping; nothing it meets may stop the caller.
  }
}

}  // namespace kvn
