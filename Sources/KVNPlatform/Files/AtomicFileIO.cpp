#include "KVNPlatform/Files/AtomicFileIO.hpp"

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include <sys/stat.h>

#include "KVNPlatform/Base/UUIDText.hpp"

namespace kvn::AtomicFileIO {

namespace {

namespace fs = std::filesystem;

// The synchronisation step and the exclusive rename report an errno value that the system does
// not know as EIO, so that callers only ever see real POSIX codes.
[[noreturn]] void rethrowAsPOSIXError(const std::system_error& error) {
  const int code = error.code().value();
  const bool known = error.code().category() == std::generic_category() && code > 0 &&
                     ::strerrorname_np(code) != nullptr;
  if (known) throw error;
  throw std::system_error(EIO, std::generic_category(), error.what());
}

[[noreturn]] void throwMissingSource(const fs::path& source) {
  throw std::system_error(ENOENT, std::generic_category(), "copy source " + source.string());
}

// Removes a temporary entry after a failed step; the removal's own failure is ignored, since
// the first error is the one to report and a stray temporary file is swept later.
void removeTemporaryIgnoringFailure(const fs::path& temporary, FileManager& fileManager) {
  try {
    fileManager.removeItem(temporary);
  } catch (...) {
  }
}

void removeTemporaryIgnoringFailure(const RootFolder& root, const fs::path& temporary,
                                    FileManager& fileManager) {
  try {
    fileManager.removeItemAt(root, temporary);
  } catch (...) {
  }
}

}  // namespace

std::string makeTemporaryFileName() {
  return std::string(temporaryFilePrefix) + UUIDText::randomUpperCase();
}

bool isTemporaryFileName(std::string_view name) {
  return name.starts_with(temporaryFilePrefix) &&
         UUIDText::isUpperCase(name.substr(temporaryFilePrefix.size()));
}

void write(std::span<const std::byte> bytes, const fs::path& destination,
           FileManager& fileManager) {
  validateExistingDestination(destination, false, fileManager);
  replaceDestination(destination, fileManager, [&](const fs::path& temporary) {
    fileManager.writeFile(temporary, bytes);
  });
}

void write(std::span<const std::uint8_t> bytes, const fs::path& destination,
           FileManager& fileManager) {
  write(std::as_bytes(bytes), destination, fileManager);
}

void write(std::string_view text, const fs::path& destination, FileManager& fileManager) {
  write(std::as_bytes(std::span<const char>(text.data(), text.size())), destination, fileManager);
}

void replaceFile(std::span<const std::byte> bytes, const fs::path& destination,
                 fs::perms permissions, FileManager& fileManager) {
  replaceDestination(destination, fileManager, [&](const fs::path& temporary) {
    fileManager.writeFile(temporary, bytes, permissions);
  });
}

void writeNew(std::span<const std::byte> bytes, const fs::path& destination,
              FileManager& fileManager) {
  const fs::path folder = destination.parent_path();
  createDirectories(folder, fileManager);
  const fs::path temporary = folder / makeTemporaryFileName();
  bool renaming = false;
  try {
    fileManager.writeFile(temporary, bytes);
    synchronizeRegularFile(temporary, fileManager);
    renaming = true;
    fileManager.moveExclusive(temporary, destination);
  } catch (const std::system_error& error) {
    removeTemporaryIgnoringFailure(temporary, fileManager);
    if (!renaming) throw;
    if (error.code() == std::errc::file_exists) throw AtomicFileIOError::destinationExists();
    rethrowAsPOSIXError(error);
  } catch (...) {
    removeTemporaryIgnoringFailure(temporary, fileManager);
    throw;
  }
  synchronizeDirectoryBestEffort(folder, fileManager);
}

void writeNew(std::span<const std::uint8_t> bytes, const fs::path& destination,
              FileManager& fileManager) {
  writeNew(std::as_bytes(bytes), destination, fileManager);
}

void writeNew(std::string_view text, const fs::path& destination, FileManager& fileManager) {
  writeNew(std::as_bytes(std::span<const char>(text.data(), text.size())), destination,
           fileManager);
}

void copyItem(const fs::path& from, const fs::path& to, FileManager& fileManager) {
  const FileKind sourceKind = fileManager.kindOfEntry(from);
  if (sourceKind == FileKind::missing) throwMissingSource(from);
  if (sourceKind != FileKind::directory && sourceKind != FileKind::regularFile) {
    throw AtomicFileIOError::unsafeDestination();
  }
  validateExistingDestination(to, sourceKind == FileKind::directory, fileManager);
  replaceDestination(to, fileManager, [&](const fs::path& temporary) {
    fileManager.copyItem(from, temporary);
  });
}

void copyRegularFile(const fs::path& from, const fs::path& to, FileManager& fileManager) {
  const FileKind sourceKind = fileManager.kindOfEntry(from);
  if (sourceKind == FileKind::missing) throwMissingSource(from);
  if (sourceKind != FileKind::regularFile) throw AtomicFileIOError::unsafeDestination();
  validateExistingDestination(to, false, fileManager);
  if (entryExists(to)) fileManager.removeFile(to);
  fileManager.copyItem(from, to);
  try {
    synchronizeRegularFile(to, fileManager);
  } catch (...) {
    // The copy stands; a failed flush only weakens its crash safety.
  }
}

void write(std::span<const std::byte> bytes, const RootFolder& root, const fs::path& destination,
           FileManager& fileManager) {
  const FileKind existing = fileManager.kindOfEntryAt(root, destination);
  if (existing != FileKind::missing && existing != FileKind::regularFile) {
    throw AtomicFileIOError::unsafeDestination();
  }
  const fs::path folder = destination.parent_path();
  const fs::path temporary = folder / makeTemporaryFileName();
  try {
    fileManager.writeFileAt(root, temporary, bytes);
    fileManager.synchronizeFileAt(root, temporary);
    fileManager.moveReplacingAt(root, temporary, destination);
  } catch (...) {
    removeTemporaryIgnoringFailure(root, temporary, fileManager);
    throw;
  }
  fileManager.synchronizeDirectoryBestEffortAt(root, folder);
}

void write(std::string_view text, const RootFolder& root, const fs::path& destination,
           FileManager& fileManager) {
  write(std::as_bytes(std::span<const char>(text.data(), text.size())), root, destination,
        fileManager);
}

void writeNew(std::span<const std::byte> bytes, const RootFolder& root,
              const fs::path& destination, FileManager& fileManager) {
  const fs::path folder = destination.parent_path();
  const fs::path temporary = folder / makeTemporaryFileName();
  bool renaming = false;
  try {
    fileManager.writeFileAt(root, temporary, bytes);
    try {
      fileManager.synchronizeFileAt(root, temporary);
    } catch (const std::system_error& error) {
      rethrowAsPOSIXError(error);
    }
    renaming = true;
    fileManager.moveExclusiveAt(root, temporary, destination);
  } catch (const std::system_error& error) {
    removeTemporaryIgnoringFailure(root, temporary, fileManager);
    if (!renaming) throw;
    if (error.code() == std::errc::file_exists) throw AtomicFileIOError::destinationExists();
    rethrowAsPOSIXError(error);
  } catch (...) {
    removeTemporaryIgnoringFailure(root, temporary, fileManager);
    throw;
  }
  fileManager.synchronizeDirectoryBestEffortAt(root, folder);
}

void writeNew(std::span<const std::uint8_t> bytes, const RootFolder& root,
              const fs::path& destination, FileManager& fileManager) {
  writeNew(std::as_bytes(bytes), root, destination, fileManager);
}

void createDirectories(const fs::path& folder, FileManager& fileManager) {
  std::vector<fs::path> missing;
  for (fs::path path = folder; !path.empty() && fileManager.kindOfEntry(path) == FileKind::missing;
       path = path.parent_path()) {
    missing.push_back(path);
    if (path == path.root_path()) break;
  }
  fileManager.createDirectories(folder);
  for (auto made = missing.rbegin(); made != missing.rend(); ++made) {
    synchronizeDirectoryBestEffort(made->parent_path(), fileManager);
  }
}

bool entryExists(const fs::path& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0;
}

void validateExistingDestination(const fs::path& destination, bool expectedDirectory,
                                 FileManager& fileManager) {
  if (!entryExists(destination)) return;
  const FileKind kind = fileManager.kindOfEntry(destination);
  const FileKind expected = expectedDirectory ? FileKind::directory : FileKind::regularFile;
  // A link (dangling or not), an entry of another kind, or one that vanished since the lstat
  // above is refused.
  if (kind != expected) throw AtomicFileIOError::unsafeDestination();
}

void replaceDestination(const fs::path& destination, FileManager& fileManager,
                        const std::function<void(const fs::path&)>& createTemporary) {
  const fs::path folder = destination.parent_path();
  createDirectories(folder, fileManager);
  const fs::path temporary = folder / makeTemporaryFileName();
  try {
    createTemporary(temporary);
    FileKind kind = FileKind::missing;
    try {
      kind = fileManager.kindOfEntry(temporary);
    } catch (const std::system_error&) {
      // Without an answer the flush is skipped; the move below still reports a missing entry.
    }
    if (kind == FileKind::regularFile) synchronizeRegularFile(temporary, fileManager);
    // A rename over the destination replaces it atomically when it exists and creates it
    // otherwise; concurrent writers each commit their own temporary entry, and the last wins.
    fileManager.moveReplacing(temporary, destination);
  } catch (...) {
    removeTemporaryIgnoringFailure(temporary, fileManager);
    throw;
  }
  synchronizeDirectoryBestEffort(folder, fileManager);
}

void synchronizeRegularFile(const fs::path& path, FileManager& fileManager) {
  try {
    fileManager.synchronizeFile(path);
  } catch (const std::system_error& error) {
    rethrowAsPOSIXError(error);
  }
}

void synchronizeDirectoryBestEffort(const fs::path& folder, FileManager& fileManager) {
  try {
    fileManager.synchronizeDirectoryBestEffort(folder);
  } catch (...) {
    // A folder flush is a best effort by design; the write it follows stands.
  }
}

}  // namespace kvn::AtomicFileIO
