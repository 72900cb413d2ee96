#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "KVNPlatform/Files/FileManager.hpp"

namespace kvn {

// How exported files reach the folder the user chose. Every file is made in full as a hidden
// temporary file beside its destination, flushed, and only then given its name in one rename,
// so a failure (a full disk, a read-only folder, a source that vanished) leaves the destination
// as it was and removes the temporary file. Every exported file gets the permissions the
// user's other programs give new files (FileManager::permissionsOfNewFiles), whatever the
// fill copied. Blocking file work: for a worker.
namespace ExportPlacement {

// Fills the temporary file at the given path.
using Fill = std::function<void(const std::filesystem::path& temporary)>;

// Replaces or creates `destination`: for a destination the user confirmed in a save panel.
// A symbolic link or a folder at the destination is refused (AtomicFileIOError).
void replacing(const std::filesystem::path& destination, const Fill& fill,
               FileManager& fileManager);

// Creates a new file named `fileName` in `folder`, never replacing anything: when the name is
// taken, "name (2).ext", "name (3).ext" and so on up to `maximumNumber`. Returns the path
// written. For exports into a folder, whose names may meet files from earlier exports.
// AtomicFileIOError::destinationExists when every name is taken.
std::filesystem::path creatingNew(const std::filesystem::path& folder, const std::string& fileName,
                                  const Fill& fill, FileManager& fileManager);

// A folder with this many exports of one capture time is a mistake, not a wish for more.
inline constexpr int maximumNumber = 99;

// A fill that copies a regular file.
Fill copyOf(const std::filesystem::path& source, FileManager& fileManager);

}  // namespace ExportPlacement

}  // namespace kvn
