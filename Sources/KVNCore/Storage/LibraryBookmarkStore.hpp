#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "KVNCore/Storage/TrashedFolderLocator.hpp"
#include "KVNPlatform/Defaults/UserDefaults.hpp"

namespace kvn {

// Remembers the library folder that the user chose, so that it is found again at the next
// start. The stored token holds the folder's path together with its device and inode numbers;
// resolving it checks that the folder at that path is still the same one. A folder that was
// renamed within its parent folder is found again under its new name. The token lives in the
// user defaults under "KVNLibraryBookmark" as a data value.
class LibraryBookmarkStore {
 public:
  // The user-defaults key of the token.
  static constexpr std::string_view bookmarkKey = "KVNLibraryBookmark";

  // What resolving the stored token gave.
  struct ResolveResult {
    enum class Case {
      // The token gave a usable folder: `url`, and `isStale` when the token should be written
      // again (the folder was renamed, or another folder now has the remembered path).
      resolved,
      // A token exists but gives no usable folder; `reason` is the text to show.
      failed,
      // No token is stored.
      noBookmark,
    };

    Case resultCase = Case::noBookmark;
    std::filesystem::path url;
    bool isStale = false;
    std::string reason;

    static ResolveResult resolved(std::filesystem::path url, bool isStale);
    static ResolveResult failed(std::string reason);
    static ResolveResult noBookmark();

    bool operator==(const ResolveResult& other) const = default;
  };

  // Makes a token for the folder and stores it; false when the path is not an existing folder
  // (the stored entry is then unchanged) or the settings file did not take the token.
  static bool saveBookmark(const std::filesystem::path& folder,
                           UserDefaults& defaults = UserDefaults::standard());
  // Removes the stored token.
  static void clearBookmark(UserDefaults& defaults = UserDefaults::standard());
  // True when the entry holds a data value.
  static bool hasBookmark(UserDefaults& defaults = UserDefaults::standard());
  // Resolves the stored token and checks that the folder can be used. Never throws; the stored
  // token is never removed here.
  static ResolveResult resolveAndBeginAccess(UserDefaults& defaults = UserDefaults::standard());

  // The folder the stored token names, as it was when the token was made: its path and its
  // device and inode numbers. None without a readable token.
  static std::optional<TrashedFolderLocator::Folder> bookmarkedFolder(
      UserDefaults& defaults = UserDefaults::standard());

  // The token bytes for a folder, or none when the path is not an existing folder.
  static std::optional<std::vector<std::uint8_t>> makeBookmarkData(
      const std::filesystem::path& folder);

  // The default library folder, which has no bookmark, is remembered the same way each time it
  // is opened, so that a start that misses it can tell a folder moved to the Trash from one
  // never made. The token lives under "KVNDefaultLibraryFolder".
  static constexpr std::string_view defaultFolderKey = "KVNDefaultLibraryFolder";
  // Stores the folder's token unless the same one is stored already; false when the path is
  // not an existing folder or the settings file did not take the token.
  static bool rememberDefaultFolder(const std::filesystem::path& folder,
                                    UserDefaults& defaults = UserDefaults::standard());
  static void forgetDefaultFolder(UserDefaults& defaults = UserDefaults::standard());
  // The default folder as it was when it was last remembered; none without a readable token.
  static std::optional<TrashedFolderLocator::Folder> rememberedDefaultFolder(
      UserDefaults& defaults = UserDefaults::standard());
};

}  // namespace kvn
