#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

#include "KVNPlatform/Base/Date.hpp"
#include "KVNPlatform/Files/RootFolder.hpp"
#include "KVNPlatform/Files/TrashFolder.hpp"
#include "KVNPlatform/Files/TrashWriter.hpp"

namespace kvn {

// The kind of a directory entry, as lstat sees it (a symbolic link is never followed).
enum class FileKind { missing, regularFile, directory, symbolicLink, other };

// What writeFile does with an entry that already has the file's name.
enum class FileCreation {
  // Truncates and writes over it.
  replacing,
  // Refuses it with EEXIST, whatever it is, so that a file made is always the caller's own; a
  // write that then fails removes the file again.
  exclusive,
};

// One entry of a folder listing.
struct FileEntry {
  std::string name;
  FileKind kind = FileKind::missing;
  std::uintmax_t size = 0;
  Date modificationDate{};
  // The file system the entry lies on (st_dev). A folder on which another file system is
  // mounted carries the mounted one's, so a walk that compares it with its starting folder's
  // stays on one file system.
  std::uint64_t device = 0;
};

// What a walk with a budget reads of one folder (FileManager::budgetedContentsOfDirectoryAt).
struct FolderContents {
  std::vector<FileEntry> entries;
  // The names read, the entries removed before they could be looked up included: what the
  // reading cost the walk's budget.
  std::int64_t namesRead = 0;
  // False when the budget or a stop request ended the reading before the last entry.
  bool complete = true;
};

// Every file-system call the library store makes goes through one FileManager, so that tests
// can fail any single step (a write, a flush, a rename, an unlink) and check that the library is
// left in its old or its new state, never a mix. The standard instance makes the real POSIX and
// GIO calls. Failures are thrown as std::system_error carrying the errno value.
class FileManager {
 public:
  virtual ~FileManager() = default;

  // The process-wide instance that makes the real calls.
  static FileManager& standard();

  // What a new file may allow before the umask: reading and writing for everyone.
  static constexpr std::filesystem::perms defaultFilePermissions =
      std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
      std::filesystem::perms::group_read | std::filesystem::perms::group_write |
      std::filesystem::perms::others_read | std::filesystem::perms::others_write;

  // Queries; these never change anything.
  virtual FileKind kindOfEntry(const std::filesystem::path& path);  // lstat
  virtual bool fileExists(const std::filesystem::path& path);        // follows links
  virtual std::vector<FileEntry> contentsOfDirectory(const std::filesystem::path& folder);

  // Folders.
  virtual void createDirectories(const std::filesystem::path& folder);  // with intermediates
  // Fails when the name is taken; the folder gets the permissions less the process's umask.
  virtual void createDirectory(const std::filesystem::path& folder,
                               std::filesystem::perms permissions = std::filesystem::perms::all);

  // Writes the whole file (no flush, no rename). A file that the write creates gets the
  // permissions, less the process's umask. A link in the file's place is refused, never followed.
  virtual void writeFile(const std::filesystem::path& path, std::span<const std::byte> bytes,
                         std::filesystem::perms permissions = defaultFilePermissions,
                         FileCreation creation = FileCreation::replacing);
  // Flushes a regular file to the medium; opens it without following a link.
  virtual void synchronizeFile(const std::filesystem::path& path);
  // Sets the permission bits of an entry that is not a symbolic link (a link is refused, never
  // followed).
  virtual void setPermissions(const std::filesystem::path& path,
                              std::filesystem::perms permissions);
  // What a new file of any program gets from `defaultFilePermissions`: those less the process's
  // umask, as the kernel applies it on creation.
  static std::filesystem::perms permissionsOfNewFiles();
  // Flushes a folder's entries; failures are ignored.
  virtual void synchronizeDirectoryBestEffort(const std::filesystem::path& folder);
  // Flushes a folder's entries and throws when that fails; opens it without following a link.
  virtual void synchronizeDirectory(const std::filesystem::path& folder);

  // Moves an entry, atomically replacing what is at the destination.
  virtual void moveReplacing(const std::filesystem::path& from, const std::filesystem::path& to);
  // Moves an entry only when nothing (not even a dangling link) is at the destination; throws
  // EEXIST otherwise. Uses renameat2(RENAME_NOREPLACE), or link and unlink where the file
  // system refuses that flag; it never replaces.
  virtual void moveExclusive(const std::filesystem::path& from, const std::filesystem::path& to);

  // Removes one entry that is not a folder (unlink).
  virtual void removeFile(const std::filesystem::path& path);
  // Removes an entry and, for a folder, everything in it, never following links.
  virtual void removeItem(const std::filesystem::path& path);
  // Copies a regular file, or a folder with its contents.
  virtual void copyItem(const std::filesystem::path& from, const std::filesystem::path& to);
  // Moves an entry to the user's Trash, or to the Trash of the volume it lies on when that is
  // another file system, as the freedesktop Trash standard describes, in the order
  // TrashWriter::move gives: a power cut at any point leaves the entry where it was or in the
  // Trash with the complete info file that restores it. Throws when the entry was not moved;
  // returns notYetFlushed when it was, but a flush after the move failed.
  virtual TrashMove trashItem(const std::filesystem::path& path);

  // ---- The same operations beneath an opened folder ----
  //
  // `relative` (and `from`, `to`) are resolved beneath `root` by RootFolder's rules: no
  // component may be a symbolic link or lead out of the folder, so a folder swapped for a link
  // after a check makes the call fail (ELOOP) instead of acting on what the link points at. The
  // last component is never followed. Failures are thrown as std::system_error, as above.

  // lstat of the entry; missing when it or a folder on its way does not exist.
  virtual FileKind kindOfEntryAt(const RootFolder& root, const std::filesystem::path& relative);
  virtual std::vector<FileEntry> contentsOfDirectoryAt(const RootFolder& root,
                                                       const std::filesystem::path& relative);
  // The same for a housekeeping walk that must not hold its worker for long or past quitting:
  // the names are read through FolderListing, at most `budget` of them and no more once `stop`
  // is requested, and only the names read are looked up, in the order the file system gives
  // them.
  virtual FolderContents budgetedContentsOfDirectoryAt(const RootFolder& root,
                                                       const std::filesystem::path& relative,
                                                       std::int64_t budget,
                                                       const std::stop_token& stop);
  // Creates one folder; fails when the name is taken or its parent is missing.
  virtual void createDirectoryAt(const RootFolder& root, const std::filesystem::path& relative);
  virtual void writeFileAt(const RootFolder& root, const std::filesystem::path& relative,
                           std::span<const std::byte> bytes,
                           std::filesystem::perms permissions = defaultFilePermissions);
  virtual void synchronizeFileAt(const RootFolder& root, const std::filesystem::path& relative);
  // Flushes a folder's entries, so that the creations, renames and removals in it survive a
  // power cut on file systems that do not order metadata; failures are ignored.
  virtual void synchronizeDirectoryBestEffortAt(const RootFolder& root,
                                                const std::filesystem::path& relative);
  virtual void moveReplacingAt(const RootFolder& root, const std::filesystem::path& from,
                               const std::filesystem::path& to);
  virtual void moveExclusiveAt(const RootFolder& root, const std::filesystem::path& from,
                               const std::filesystem::path& to);
  virtual void removeFileAt(const RootFolder& root, const std::filesystem::path& relative);
  virtual void removeItemAt(const RootFolder& root, const std::filesystem::path& relative);

 protected:
  // The exclusive rename as the file system offers it: renameat2 with RENAME_NOREPLACE. Returns
  // 0 or the errno value. Tests override it to act as a file system that refuses the flag.
  virtual int renameWithoutReplacing(const std::filesystem::path& from,
                                     const std::filesystem::path& to);
  // The atomic swap of two entries: renameat2 with RENAME_EXCHANGE. Returns 0 or the errno
  // value. Tests override it to act as a file system that refuses the flag.
  virtual int exchangeEntries(const std::filesystem::path& first,
                              const std::filesystem::path& second);
  // The Trash folders an entry at `path` may go to, in the order tried
  // (TrashWriter::destinationsFor): the user's own Trash when it lies on the entry's file system,
  // then the Trash folders at the top of the entry's volume. A Trash that the entry cannot be
  // renamed into (a bind mount between them) gives way to the next. Tests override it to place
  // the Trash in a watched folder or the volume's top in a temporary one.
  virtual std::vector<TrashFolder> trashesFor(const std::filesystem::path& path);
  // The exclusive move where the file system refuses RENAME_NOREPLACE: a folder takes the place
  // of an empty folder created exclusively for it; anything else is linked under the new name
  // and unlinked under the old one. Neither ever replaces an existing entry.
  void moveExclusiveWithoutRenameFlag(const std::filesystem::path& from,
                                      const std::filesystem::path& to);
};

}  // namespace kvn
