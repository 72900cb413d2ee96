#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

namespace kvn {

// A folder opened once, beneath which relative paths are resolved: an operation given a
// RootFolder and a relative path never leaves the folder and never passes through a symbolic
// link, even when a folder inside it is swapped for a link after a check. The folder's own path
// may contain links (the user chose it); only what lies beneath it is confined.
//
// Copies share the one descriptor, which is closed with the last copy.
class RootFolder {
 public:
  // Opens the folder at `path` (following links in the path itself). Throws std::system_error
  // with the errno value when it is missing or not a folder.
  static RootFolder open(const std::filesystem::path& path);
  // The same, but a symbolic link as the path's last component is refused (ELOOP or ENOTDIR)
  // instead of followed, in the one call that opens it: for a folder the application only
  // remembered, which someone may have replaced by a link since.
  static RootFolder openWithoutFollowing(const std::filesystem::path& path);

  const std::filesystem::path& path() const { return path_; }
  // The full path of a relative path beneath the folder, for messages and for callers that
  // need a path (the user's Trash).
  std::filesystem::path pathOf(const std::filesystem::path& relative) const {
    return relative.empty() ? path_ : path_ / relative;
  }
  // The open descriptor of the folder itself (O_PATH).
  int descriptor() const;
  // The file system the folder lies on (st_dev), as FileEntry::device gives it for its entries.
  // Throws std::system_error with the errno value when it cannot be read.
  std::uint64_t device() const;

  // Opens `relative` beneath the folder with the open flags (O_NOFOLLOW and O_CLOEXEC are added)
  // and returns the new descriptor, which the caller owns, or -1 with errno set. No component
  // may be a symbolic link (ELOOP) or leave the folder (EXDEV); an empty path opens the folder
  // itself. Uses openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS, or, on kernels without it,
  // a walk from component to component that opens each with O_NOFOLLOW.
  int openBeneath(const std::filesystem::path& relative, int flags, unsigned mode = 0) const;
  // Opens the folder that holds the last component of `relative` (O_PATH | O_DIRECTORY), with the
  // rules of openBeneath; the last component itself is then used with the *at calls, which never
  // follow it. Returns the descriptor or -1 with errno set (EINVAL for an empty path).
  int openParentBeneath(const std::filesystem::path& relative) const;

  // Makes openBeneath walk component by component as on kernels without openat2, so that tests
  // can run that way on any kernel. Process-wide; tests only.
  static void setComponentWalkForcedForTesting(bool forced);

 private:
  struct Handle;
  RootFolder(std::filesystem::path path, std::shared_ptr<const Handle> handle);

  std::filesystem::path path_;
  std::shared_ptr<const Handle> handle_;
};

}  // namespace kvn
