#pragma once

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>

#include "KVNPlatform/Files/FileManager.hpp"

namespace kvn {

// How much room the library takes on disk, and a byte count as the user reads it. Neither
// changes anything; `directorySize` walks a whole folder tree, so callers run it on a worker
// thread and show the result on the main thread.
namespace LibraryUsage {

// The sum of the sizes of the regular files in the folder and all its subfolders, hidden
// entries included. Symbolic links are neither followed nor counted, and a subfolder on another
// file system (a mount point inside the folder) is not entered; a subfolder that cannot be
// listed adds nothing. 0 when the folder itself cannot be listed. The folder's own path may
// pass through links. Once `stop` is requested the walk ends before the next folder and the
// count so far is returned.
std::int64_t directorySize(const std::filesystem::path& folder,
                           FileManager& fileManager = FileManager::standard(),
                           std::stop_token stop = {});

// A byte count in the desktop's file-size style: decimal units (1 kB = 1,000 bytes), "bytes"
// below 1,000, otherwise one digit after the display language's decimal separator in the
// largest unit that keeps the number below 1,000 ("1.5 MB"). Never empty; 0 shows "0 bytes".
std::string displayText(std::int64_t bytes);

}  // namespace LibraryUsage

}  // namespace kvn
