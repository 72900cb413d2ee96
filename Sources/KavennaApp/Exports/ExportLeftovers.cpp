#include "KavennaApp/Exports/ExportLeftovers.hpp"

#include <cstdint>
#include <exception>

#include "KVNPlatform/Base/Date.hpp"
#include "KVNPlatform/Files/AtomicFileIO.hpp"
#include "KVNPlatform/Files/RootFolder.hpp"

namespace kvn::ExportLeftovers {

namespace {

// A sweep stops after this many entries, so a folder of many files (a downloads folder) cannot
// hold the start-up worker for long.
constexpr std::int64_t maximumSweptEntries = 50'000;

}  // namespace

void sweep(const std::vector<std::filesystem::path>& folders, std::chrono::seconds age,
           FileManager& fileManager) noexcept {
  try {
    const Date cutoff =
        std::chrono::time_point_cast<Date::duration>(std::chrono::system_clock::now() - age);
    std::int64_t entriesSeen = 0;
    for (const std::filesystem::path& path : folders) {
      try {
        if (fileManager.kindOfEntry(path) != FileKind::directory) continue;
        const RootFolder folder = RootFolder::open(path);
        for (const FileEntry& entry : fileManager.contentsOfDirectoryAt(folder, {})) {
          if (++entriesSeen > maximumSweptEntries) return;
          if (entry.kind != FileKind::regularFile ||
              !AtomicFileIO::isTemporaryFileName(entry.name) || entry.modificationDate >= cutoff) {
            continue;
          }
          try {
            fileManager.removeFileAt(folder, entry.name);
          } catch (const std::exception&) {
            // Removed first by someone else, or not ours to remove.
          }
        }
      } catch (const std::exception&) {
        // A folder that is gone or unreadable: the other folders are still swept.
      }
    }
  } catch (...) {
    // The sweep is housekeeping; nothing it meets may stop the caller.
  }
}

}  // namespace kvn::ExportLeftovers
