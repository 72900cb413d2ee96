#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <string>
#include <string_view>

#include "KVNPlatform/Files/FolderListing.hpp"

namespace kvn {

// The process's private folder for the temporary files of the video road. The system temporary
// folder is shared by every user, so a predictable name there could be planted by another user;
// this folder is created once with mkdtemp (permissions 0700) beneath it, and only this process
// makes entries in it. It is removed at exit when it is empty; what a run that crashed left is
// removed by a later run's sweep.
class VideoTemporaryFolder {
 public:
  // The folder, created at the first call, and again when it has gone. Throws std::system_error
  // with the errno value when it cannot be created; the next call tries again.
  static std::filesystem::path path();

  // `prefix`, a new random UUID in its canonical upper-case form, and `suffix`: a name no other
  // call gives.
  static std::string makeName(std::string_view prefix, std::string_view suffix);

  // Whether `name` is one that the video road gives its files with makeName: a prefix beginning
  // "kvn-" or ".tmp-kvn-", a canonical upper-case UUID, then at most an extension.
  static bool isTemporaryFileName(std::string_view name);

  // Removes what runs that stopped without cleaning up left in `parent` (the system temporary
  // folder at start-up): in each of this user's private folders named as this class names them
  // ("kvn-video-" and six letters or digits), last changed more than `age` ago, the regular
  // files named by isTemporaryFileName that are older than `age`, then the folder itself once
  // that leaves it empty. Anything else, and this process's own folder, stays. Follows no
  // link and never throws. Ends once it has read `maximumEntries` entries in all, or when `stop`
  // is requested (the application quits), also in the middle of a folder. Blocking file work:
  // for a worker.
  static void sweepLeftovers(const std::filesystem::path& parent, std::chrono::seconds age,
                             const std::stop_token& stop = {},
                             std::int64_t maximumEntries = FolderListing::sweepBudget) noexcept;
};

}  // namespace kvn
