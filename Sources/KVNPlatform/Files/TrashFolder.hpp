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
  // The user's own Trash names the absolute paths of its entries; a volume's Trash names them
  // relative to its top folder, so that the volume may be mounted elsewhere later.
  enum class Kind { home, volume };

  TrashFolder(std::filesystem::path folder, std::filesystem::path topFolder,
              Kind kind = Kind::volume);

  // The user's own Trash: "Trash" in the user's data folder ($XDG_DATA_HOME).
  static TrashFolder home(const std::filesystem::path& userDataFolder);
  // The Trash folders at the top of a volume, in the order a move tries them: "<top>/.Trash/<uid>"
  // when "<top>/.Trash" is a real folder (not a link) with the sticky bit, then
  // "<top>/.Trash-<uid>", which a ".Trash/<uid>" that fails its checks gives way to.
  static std::vector<TrashFolder> ofVolumeAt(const std::filesystem::path& top);
  // The folder on which the volume that holds `path` is mounted, found by walking up from the
  // entry's folder without following a link.
  static std::filesystem::path topOfVolume(const std::filesystem::path& path);

  const std::filesystem::path& folder() const { return folder_; }
  const std::filesystem::path& topFolder() const { return topFolder_; }
  Kind kind() const { return kind_; }
  std::filesystem::path filesFolder() const { return folder_ / "files"; }
  std::filesystem::path infoFolder() const { return folder_ / "info"; }
  // The info file of the entry that has `name` in the files folder.
  std::filesystem::path infoFile(std::string_view name) const;

  // The name an entry gets in the files folder on the `attempt`th try (from 1): its own name
  // first, then with ".<attempt>" put before its first dot ("a.tar.gz" becomes "a.2.tar.gz",
  // "item" becomes "item.2").
  static std::string uniqueName(std::string_view name, int attempt);

  // The info file's text for an entry that lay at `original` and was trashed at the local time
  // `deletionDate` ("YYYY-MM-DDThh:mm:ss"): the "[Trash Info]" group with Path, percent-encoded
  // with "/" kept, and DeletionDate. Path is relative to the top folder for a volume's Trash
  // when the entry lay beneath it, else absolute.
  std::string infoText(const std::filesystem::path& original,
                       std::string_view deletionDate) const;
  // The local time now in the form DeletionDate takes.
  static std::string deletionDateNow();

  // What an info file holds: the values of its "[Trash Info]" group.
  struct Info {
    // The Path value, percent-decoded and, when it was relative, taken from the top folder.
    std::filesystem::path originalPath;
    // The DeletionDate value when it has the form "YYYY-MM-DDThh:mm:ss", else none.
    std::optional<std::string> deletionDate;

    // True for the info file a move writes whole: a cut one lacks its date.
    bool isComplete() const { return deletionDate.has_value(); }
  };
  // The info a text holds; none without a non-empty Path in its "[Trash Info]" group. Other
  // programs write dates of other forms, so a text whose date is missing or malformed still
  // names the entry's original path.
  static std::optional<Info> parseInfo(std::string_view infoText,
                                       const std::filesystem::path& topFolder);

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

 private:
  std::filesystem::path folder_;
  std::filesystem::path topFolder_;
  Kind kind_;
};

}  // namespace kvn
