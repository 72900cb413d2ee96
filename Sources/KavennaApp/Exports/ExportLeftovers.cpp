#include "KavennaApp/Exports/ExportLeftovers.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <string>

#include "KVNPlatform/Files/AtomicFileIO.hpp"
#include "KVNPlatform/Files/RootFolder.hpp"

namespace kvn::ExportLeftovers {

namespace {

// A listing of an opened folder, closed when it goes out of scope.
class Listing {
 public:
  explicit Listing(int fd) : directory_(fd >= 0 ? ::fdopendir(fd) : nullptr) {
    if (fd >= 0 && !directory_) ::close(fd);
  }
  ~Listing() {
    if (directory_) ::closedir(directory_);
  }
  Listing(const Listing&) = delete;
  Listing& operator=(const Listing&) = delete;

  bool isOpen() const { return directory_ != nullptr; }
  int descriptor() const { return ::dirfd(directory_); }
  // The next entry's name but "." and ".."; none at the end or on a read error.
  const char* next() {
    while (const dirent* entry = ::readdir(directory_)) {
      const std::string_view name = entry->d_name;
      if (name != "." && name != "..") return entry->d_name;
    }
    return nullptr;
  }

 private:
  DIR* directory_;
};

bool isOlderThan(const struct stat& status, const struct timespec& cutoff) {
  return status.st_mtim.tv_sec < cutoff.tv_sec ||
         (status.st_mtim.tv_sec == cutoff.tv_sec && status.st_mtim.tv_nsec < cutoff.tv_nsec);
}

}  // namespace

Outcome sweep(const std::vector<std::filesystem::path>& folders, std::chrono::seconds age,
              FileManager& fileManager, const std::stop_token& stop,
              std::int64_t maximumEntries) noexcept {
  Outcome outcome;
  try {
    struct timespec cutoff {};
    ::clock_gettime(CLOCK_REALTIME, &cutoff);
    cutoff.tv_sec -= age.count();
    for (const std::filesystem::path& path : folders) {
      if (stop.stop_requested()) {
        outcome.endedEarly = true;
        return outcome;
      }
      try {
        // Opened without following a link in its place: a link that took the folder's place,
        // before this or at any moment, makes the opening fail instead of leading elsewhere.
        const RootFolder folder = RootFolder::openWithoutFollowing(path);
        Listing listing(folder.openBeneath({}, O_RDONLY | O_DIRECTORY));
        if (!listing.isOpen()) continue;
        while (const char* name = listing.next()) {
          if (stop.stop_requested() || outcome.entriesSeen >= maximumEntries) {
            outcome.endedEarly = true;
            return outcome;
          }
          ++outcome.entriesSeen;
          if (!AtomicFileIO::isTemporaryFileName(name)) continue;
          struct stat status {};
          if (::fstatat(listing.descriptor(), name, &status, AT_SYMLINK_NOFOLLOW) != 0 ||
              !S_ISREG(status.st_mode) || !isOlderThan(status, cutoff)) {
            continue;
          }
          try {
            fileManager.removeFileAt(folder, name);
            ++outcome.removed;
          } catch (const std::exception&) {
            // Removed first by someone else, or not ours to remove.
          }
        }
      } catch (const std::exception&) {
        // A folder that is gone, unreadable or now a link: the other folders are still swept.
      }
    }
  } catch (...) {
    // The sweep is housekeeping; nothing it meets may stop the caller.
  }
  return outcome;
}

}  // namespace kvn::ExportLeftovers
