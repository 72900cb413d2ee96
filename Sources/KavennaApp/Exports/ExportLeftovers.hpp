#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <vector>

#include "KVNPlatform/Files/FileManager.hpp"
#include "KVNPlatform/Files/FolderListing.hpp"

namespace kvn {

// The hidden temporary files that exports which stopped midway (a crash, a power cut) left
// beside the user's files. The application cannot search the disk for them: it remembers the
// folders its latest exports wrote into and sweeps only those, at start-up.
namespace ExportLeftovers {

// What a sweep did.
struct Outcome {
  // The folder entries read, at most the budget.
  std::int64_t entriesSeen = 0;
  std::int64_t removed = 0;
  // True when the budget or a stop request ended the sweep before every folder was read.
  bool endedEarly = false;
};

// Removes from each folder the regular files named exactly as the exports name their temporary
// files (".tmp-" and an upper-case UUID, AtomicFileIO::isTemporaryFileName) that were last
// modified more than `age` ago; everything else stays. Each folder is opened once, refusing a
// symbolic link in its place (there is no check before the opening that a link swapped in
// afterwards could pass), and its entries are examined and removed relative to that opened
// folder, so nothing is reached through a link. The folders are read entry by entry: the
// sweep ends as soon as it has read `maximumEntries` entries in all, or when `stop` is
// requested (the application quits), also in the middle of a folder. Removals go through
// `fileManager`. Never throws. Blocking file work: for a worker.
Outcome sweep(const std::vector<std::filesystem::path>& folders, std::chrono::seconds age,
              FileManager& fileManager, const std::stop_token& stop = {},
              std::int64_t maximumEntries = FolderListing::sweepBudget) noexcept;

}  // namespace ExportLeftovers

}  // namespace kvn
