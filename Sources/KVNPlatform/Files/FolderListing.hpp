#pragma once

#include <cstdint>
#include <filesystem>
#include <limits>
#include <stop_token>
#include <string>
#include <vector>

namespace kvn {

// The names in one folder but "." and "..", in the order the file system gives them. Every
// reading of a folder's names goes through here: the file manager's listings and removals, the
// Trash, and the housekeeping sweeps that must not hold a worker for long or past quitting.
struct FolderListing {
  // How many entries a housekeeping sweep reads in all before it gives up, so that a folder
  // flooded with files (a downloads folder, a shared temporary folder) cannot hold the start-up
  // worker for long.
  static constexpr std::int64_t sweepBudget = 50'000;
  static constexpr std::int64_t unlimited = std::numeric_limits<std::int64_t>::max();

  std::vector<std::string> names;
  // False when the budget or a stop request ended the reading before the last entry.
  bool complete = true;
  // The errno value of a failed opening or reading, else 0; the names read before a failed
  // reading are kept.
  int error = 0;

  // Reads an open folder through a duplicate of its descriptor, rewound first, so the caller's
  // descriptor stays usable and an earlier listing of it does not shorten this one. Reads at most
  // `budget` names and stops early when `stop` is requested.
  static FolderListing of(int folder, std::int64_t budget = unlimited,
                          const std::stop_token& stop = {});
  // The same for the folder at `path`, which is opened following links in the path, as the
  // folder a caller names is.
  static FolderListing of(const std::filesystem::path& folder, std::int64_t budget = unlimited,
                          const std::stop_token& stop = {});
};

}  // namespace kvn
