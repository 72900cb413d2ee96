#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kvn {

// The process's private folder for the temporary files of the video road. The system temporary
// folder is shared by every user, so a predictable name there could be planted by another user;
// this folder is created once with mkdtemp (permissions 0700) beneath it, and only this process
// makes entries in it. It is removed at exit when it is empty.
class VideoTemporaryFolder {
 public:
  // The folder, created at the first call, and again when it has gone. Throws std::system_error
  // with the errno value when it cannot be created; the next call tries again.
  static std::filesystem::path path();

  // `prefix`, a new random UUID in its canonical upper-case form, and `suffix`: a name no other
  // call gives.
  static std::string makeName(std::string_view prefix, std::string_view suffix);
};

}  // namespace kvn
