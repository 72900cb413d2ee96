#include "KavennaApp/Exports/ExportLeftovers.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <string>

#include "KVNPlatform/Files/AtomicFileIO.hpp"
#include "KVNPlatform/Files/FolderListing.hpp"
#include "KVNPlatform/Files/RootFolder.hpp"

namespace kvn::ExportLeftovers {

namespace {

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
        const int opened = folder.openBeneath({}, O_RDONLY | O_DIRECTORY);
        if (opened < 0) continue;
        const FolderListing listing =
            FolderListing::of(opened, maximumEntries - outcome.entriesSeen, stop);
        ::close(opened);
        for (const std::string& name : listing.names) {
          if (stop.stop_requested()) {
            outcome.endedEarly = true;
            return outcome;
          }
          ++outcome.entriesSeen;
          if (!AtomicFileIO::isTemporaryFileName(name)) continue;
          struct stat status {};
          if (::fstatat(folder.descriptor(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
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
        if (!listing.complete) {
          outcome.endedEarly = true;
          return outcome;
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
