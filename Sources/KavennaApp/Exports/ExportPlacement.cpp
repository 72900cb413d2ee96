#include "KavennaApp/Exports/ExportPlacement.hpp"

#include <cerrno>
#include <system_error>

#include "KVNCore/Records/ExportFileName.hpp"
#include "KVNPlatform/Files/AtomicFileIO.hpp"

namespace kvn::ExportPlacement {

namespace fs = std::filesystem;

namespace {

// Fills the temporary file and gives it the permissions a new file of any program gets (read
// and write for everyone, less the user's umask): a copy would otherwise keep its source's,
// the library file's or the video road's private 0600.
void fillWithUsualPermissions(const fs::path& temporary, const Fill& fill,
                              FileManager& fileManager) {
  fill(temporary);
  fileManager.setPermissions(temporary, FileManager::permissionsOfNewFiles());
}

}  // namespace

void replacing(const fs::path& destination, const Fill& fill, FileManager& fileManager) {
  AtomicFileIO::validateExistingDestination(destination, false, fileManager);
  AtomicFileIO::replaceDestination(destination, fileManager, [&](const fs::path& temporary) {
    fillWithUsualPermissions(temporary, fill, fileManager);
  });
}

fs::path creatingNew(const fs::path& folder, const std::string& fileName, const Fill& fill,
                     FileManager& fileManager) {
  const fs::path temporary = folder / AtomicFileIO::makeTemporaryFileName();
  const auto removeTemporary = [&] {
    try {
      fileManager.removeItem(temporary);
    } catch (...) {
      // The first error is the one to report.
    }
  };
  try {
    fillWithUsualPermissions(temporary, fill, fileManager);
    AtomicFileIO::synchronizeRegularFile(temporary, fileManager);
    for (int number = 1; number <= maximumNumber; ++number) {
      const fs::path candidate =
          folder / (number == 1 ? fileName : ExportFileName::numbered(fileName, number));
      try {
        fileManager.moveExclusive(temporary, candidate);
        AtomicFileIO::synchronizeDirectoryBestEffort(folder, fileManager);
        return candidate;
      } catch (const std::system_error& error) {
        if (error.code() != std::errc::file_exists) throw;
      }
    }
  } catch (...) {
    removeTemporary();
    throw;
  }
  removeTemporary();
  throw AtomicFileIOError::destinationExists();
}

Fill copyOf(const fs::path& source, FileManager& fileManager) {
  return [source, &fileManager](const fs::path& temporary) {
    fileManager.copyItem(source, temporary);
  };
}

}  // namespace kvn::ExportPlacement
