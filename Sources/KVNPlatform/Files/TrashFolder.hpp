#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace kvn {

// One Trash of the freedesktop Trash standard. Its "files" folder holds the trashed entries under
// names of the Trash's choosing; its "info" folder holds, for each entry, "<name>.trashinfo",
// which names the path the entry had, relative paths starting from the Trash's top folder (the
// folder that holds a volume's Trash, the user's data folder for the user's own Trash).
class TrashFolder {
 public:
  TrashFolder(std::filesystem::path folder, std::filesystem::path topFolder);

  const std::filesystem::path& folder() const { return folder_; }
  const std::filesystem::path& topFolder() const { return topFolder_; }
  std::filesystem::path filesFolder() const { return folder_ / "files"; }
  std::filesystem::path infoFolder() const { return folder_ / "info"; }
  // The info file of the entry that has `name` in the files folder.
  std::filesystem::path infoFile(std::string_view name) const;

  // The Trash folders an entry at `original` may have gone to: the user's own Trash in
  // `userDataFolder` (left out when that is empty), then those at the top of each folder above
  // the path that has one (a volume's top folder is one of them). The standard's ".Trash/<uid>"
  // needs a real ".Trash" folder with the sticky bit.
  static std::vector<TrashFolder> candidatesFor(const std::filesystem::path& original,
                                                const std::filesystem::path& userDataFolder);

  // The name in the files folder of the entry with these file-system numbers, or none. An entry
  // keeps its numbers when it is moved within its file system, as a move to the Trash is, so a
  // Trash on another file system is not searched at all and a link to the entry is not it. The
  // names beginning with `likelyPrefix` are compared first. A stop request ends the walk with
  // none.
  std::optional<std::string> nameOfEntry(std::uint64_t device, std::uint64_t inode,
                                         std::string_view likelyPrefix = {},
                                         const std::stop_token& stop = {}) const;

  // The names in a folder but "." and ".."; none when it cannot be listed. Ends early, with what
  // it has, when asked to stop.
  static std::vector<std::string> namesIn(const std::filesystem::path& folder,
                                          const std::stop_token& stop = {});

 private:
  std::filesystem::path folder_;
  std::filesystem::path topFolder_;
};

}  // namespace kvn
