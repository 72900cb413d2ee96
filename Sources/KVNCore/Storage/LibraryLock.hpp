#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>

#include "KVNPlatform/Files/FileManager.hpp"
#include "KVNCore/Storage/LibraryLockInfo.hpp"
#include "KVNCore/Storage/LibraryLockPolicy.hpp"

namespace kvn {

// The single-writer lock of one library folder. The exclusion itself is an exclusive advisory
// lock (flock) on the lock file ".kvn-lock.json" at the top of the folder, held on an open
// descriptor for as long as the lock is held; the kernel drops it when the process ends, even
// after a crash. The file's content names the holder, so that an instance that finds the lock
// taken can tell the user who holds it, and so that a machine which reaches the folder through a
// synchronised location (where advisory locks do not reach) sees another machine's record.
//
// The lock is taken on the lock file and not on the library folder itself: a descriptor of the
// folder can only be opened read-only, and network file systems emulate flock with write locks
// that need a descriptor open for writing, so a folder lock would fail there. The record is
// therefore rewritten in place through the locked descriptor and never replaced by a rename,
// which would put an unlocked file at the path.
//
// One object per opened library folder; the methods may be called from any thread.
class LibraryLock {
 public:
  // The name of the lock file in the library folder; the relocation service recognises it.
  static constexpr std::string_view fileName = ".kvn-lock.json";

  // How often the lock file is opened and locked again when, once locked, the path names
  // another file (a holder deleted or replaced it in between). Five rounds outlast any real
  // hand-over, and a folder whose file keeps changing is reported as locked rather than
  // fought over forever.
  static constexpr int maximumAcquireAttempts = 5;

  // Holds nothing and touches no file.
  explicit LibraryLock(std::filesystem::path libraryURL,
                       FileManager& fileManager = FileManager::standard());
  // Releases a held lock without deleting the lock file; its record stays on disk.
  ~LibraryLock();

  LibraryLock(const LibraryLock&) = delete;
  LibraryLock& operator=(const LibraryLock&) = delete;

  const std::filesystem::path& libraryURL() const { return libraryURL_; }
  // The library folder joined with `fileName`.
  std::filesystem::path lockFileURL() const;

  // The record in the lock file, or none when the file is missing, a symbolic link, not a
  // regular file, over 65,536 bytes, nested too deeply or not a valid record. Never fails.
  std::optional<LibraryLockInfo> readExistingLock() const;

  // Tries the advisory lock of the existing lock file without keeping it, so that the policy can
  // tell a running holder from a record whose process id was reused: `available` when the lock
  // could be taken (and it was released at once), `heldElsewhere` when another open file holds
  // it (also another LibraryLock of this process, or this object while it holds the lock), and
  // `unknown` when there is no lock file or the trial gives no answer. Creates and writes
  // nothing. While the trial lasts, a concurrent acquire(_:) elsewhere may be refused; that
  // only happens when two instances start at the same moment, and one of them must give way.
  LibraryLockPolicy::FileLockState probeFileLock() const;

  // Takes the lock and writes `info` into the lock file (created with mode 0600), or, when the
  // lock is already held by this object, rewrites the record in place. Throws
  // LibraryLockError::alreadyLocked when another open file holds the lock (at once, without
  // waiting; the holder's record is left untouched), unsafeLockFile when the encoded record is
  // over 65,536 bytes or the lock path is not inside the library folder, notRegularFile when the
  // entry at the path is not a regular file, std::system_error with errno for a failed open
  // (a symbolic link at the path included), fstat, lock, truncation, write or flush, and the
  // file service's error when the library folder cannot be created.
  void acquire(const LibraryLockInfo& info);

  // When this object holds the lock and its record has this pid and host name: deletes the lock
  // file if it still holds the own record (while the lock is still held), then releases the lock.
  // Otherwise nothing happens. Never fails.
  void releaseIfOwned(std::int32_t pid, std::string_view hostName) noexcept;

  // The record this object last wrote while it holds the lock; none while nothing is held.
  std::optional<LibraryLockInfo> ownedInfo() const;

 private:
  // True exactly when fstat of the descriptor and lstat of the lock path succeed, the path names
  // a regular file, and both name the same device and inode.
  bool pathStillReferencesOwnedFile(int descriptor) const;
  // Truncates the file, writes all bytes from the start and flushes them to the medium.
  static void write(std::span<const char> bytes, int descriptor);
  // Drops the advisory lock and closes the descriptor held; the caller holds `stateLock_`.
  void closeHeldDescriptor() noexcept;

  const std::filesystem::path libraryURL_;
  FileManager& fileManager_;
  mutable std::mutex stateLock_;
  // Open descriptor of the lock file while the lock is held; -1 otherwise.
  int lockFileDescriptor_ = -1;
  // Present only while `lockFileDescriptor_` >= 0.
  std::optional<LibraryLockInfo> ownedInfo_;
};

}  // namespace kvn
