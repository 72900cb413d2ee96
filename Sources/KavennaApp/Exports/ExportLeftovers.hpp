#pragma once

#include <chrono>
#include <filesystem>
#include <vector>

#include "KVNPlatform/Files/FileManager.hpp"

namespace kvn {

// The hidden temporary files that exports which stopped midway (a crash, a power cut) left
// beside the user's files. The application cannot search the disk for them: it remembers the
// folders its latest exports wrote into and sweeps only those, at start-up.
namespace ExportLeftovers {

// Removes from each folder the regular files named exactly as the exports name their temporary
// files (".tmp-" and an upper-case UUID, AtomicFileIO::isTemporaryFileName) that were last
// modified more than `age` ago; everything else stays. A folder that is now a symbolic link is
// passed over, and nothing beneath a folder is reached through a link. Looks at no more than
// 50,000 entries in all and never throws. Blocking file work: for a worker.
void sweep(const std::vector<std::filesystem::path>& folders, std::chrono::seconds age,
           FileManager& fileManager) noexcept;

}  // namespace ExportLeftovers

}  // namespace kvn
