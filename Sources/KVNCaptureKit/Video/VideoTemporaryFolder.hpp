#pragma once

#include <filesystem>
#include <string_view>

namespace kvn {

// The process's private folder for the temporary files of the video road. The system temporary
// folder is shared by every user, so the files live one level down, in a folder only this user
// can enter (0700), made once per process under the system temporary folder and removed as the
// process ends if it is empty then.
class VideoTemporaryFolder {
 public:
  VideoTemporaryFolder() = delete;

  // The folder, created on the first call; throws std::system_error when it cannot be made.
  static const std::filesystem::path& path();

  // A new path in the folder: prefix, a new upper-case UUID, suffix. Nothing is created.
  static std::filesystem::path makeName(std::string_view prefix, std::string_view suffix);
};

}  // namespace kvn
