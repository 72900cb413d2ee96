#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>

namespace kvn {

// Finds a folder that the user moved to the Trash of the freedesktop Trash standard: the
// user's own Trash ($XDG_DATA_HOME/Trash) and the Trash folders at the top of other volumes
// (".Trash-<uid>", ".Trash/<uid>"). A trashed entry lives in the Trash's "files" folder under a
// name of the Trash's choosing; its "info/<name>.trashinfo" file names the path it had.
//
// A folder keeps its device and inode numbers when it is moved within its file system, as a
// move to the Trash is, so the folder found must be the one known: another folder that once had
// the same path is not it. Reads only; safe on any thread.
class TrashedFolderLocator {
 public:
  // The folder as it was known before it went.
  struct Folder {
    std::filesystem::path path;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
  };

  // Where `folder` lies now in a Trash, or none. The info files whose Path names the folder's
  // old path are tried first; when none leads to the folder, the entries of the Trash's "files"
  // folder are compared by their numbers, which also finds a folder whose info file is missing
  // or names another path. `userDataFolder` is the user's data folder ($XDG_DATA_HOME) that
  // holds the user's own Trash. A stop request ends the walk with none.
  static std::optional<std::filesystem::path> find(const Folder& folder,
                                                   const std::filesystem::path& userDataFolder,
                                                   std::stop_token stop = {});

  // The largest info file read; a longer one is no info file of a Trash.
  static constexpr std::int64_t maximumInfoFileBytes = 65'536;
};

}  // namespace kvn
