#include "KVNCore/Storage/LibraryLock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "KVNPlatform/Files/BoundedFileReader.hpp"
#include "KVNCore/Records/LibraryDataLimits.hpp"
#include "KVNCore/Storage/LibraryLockError.hpp"
#include "KVNCore/Records/LibraryPathPolicy.hpp"

namespace kvn {

namespace {

// The lock file is the holder's own: other users have no business reading who holds it.
constexpr mode_t lockFileMode = 0600;

[[noreturn]] void throwPOSIXError(int code) {
  throw std::system_error(code, std::generic_category());
}

// Drops the advisory lock and closes the descriptor, keeping errno for the caller's report.
void unlockAndClose(int descriptor) noexcept {
  const int savedErrno = errno;
  ::flock(descriptor, LOCK_UN);
  ::close(descriptor);
  errno = savedErrno;
}

bool isContainedSafely(const std::filesystem::path& path, const std::filesystem::path& folder) {
  try {
    return LibraryPathPolicy::isContained(path, folder);
  } catch (...) {
    return false;
  }
}

}  // namespace

LibraryLock::LibraryLock(std::filesystem::path libraryURL, FileManager& fileManager)
    : libraryURL_(std::move(libraryURL)), fileManager_(fileManager) {}

LibraryLock::~LibraryLock() {
  const std::lock_guard guard(stateLock_);
  closeHeldDescriptor();
}

std::filesystem::path LibraryLock::lockFileURL() const { return libraryURL_ / fileName; }

std::optional<LibraryLockInfo> LibraryLock::ownedInfo() const {
  const std::lock_guard guard(stateLock_);
  return ownedInfo_;
}

std::optional<LibraryLockInfo> LibraryLock::readExistingLock() const {
  const std::filesystem::path path = lockFileURL();
  if (!isContainedSafely(path, libraryURL_)) return std::nullopt;
  try {
    if (fileManager_.kindOfEntry(path) == FileKind::symbolicLink) return std::nullopt;
  } catch (...) {
    // The question failed; the bounded read below refuses a link on its own.
  }
  try {
    const std::vector<std::uint8_t> bytes =
        BoundedFileReader::read(path, LibraryDataLimits::maximumLockBytes);
    if (!LibraryDataLimits::isRawJSONNestingSafe(std::span<const std::uint8_t>(bytes))) {
      return std::nullopt;
    }
    const JSON value = JSON::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return LibraryLockInfo::fromJSON(value);
  } catch (...) {
    return std::nullopt;
  }
}

LibraryLockPolicy::FileLockState LibraryLock::probeFileLock() const {
  using LibraryLockPolicy::FileLockState;
  const std::filesystem::path path = lockFileURL();
  if (!isContainedSafely(path, libraryURL_)) return FileLockState::unknown;
  // Opened for writing like the holder's own descriptor, since network file systems grant the
  // exclusive lock only on such a descriptor; nothing is created and nothing is written.
  const int descriptor = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return FileLockState::unknown;
  FileLockState state = FileLockState::unknown;
  struct stat status {};
  if (::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode)) {
    if (::flock(descriptor, LOCK_EX | LOCK_NB) == 0) {
      state = FileLockState::available;
      ::flock(descriptor, LOCK_UN);
    } else if (errno == EWOULDBLOCK) {
      state = FileLockState::heldElsewhere;
    }
  }
  ::close(descriptor);
  return state;
}

void LibraryLock::acquire(const LibraryLockInfo& info) {
  fileManager_.createDirectories(libraryURL_);

  const std::string bytes = info.toJSON().dump();
  if (bytes.size() > static_cast<std::size_t>(LibraryDataLimits::maximumLockBytes)) {
    throw LibraryLockError::unsafeLockFile();
  }
  const std::filesystem::path path = lockFileURL();
  if (!isContainedSafely(path, libraryURL_)) throw LibraryLockError::unsafeLockFile();

  const std::lock_guard guard(stateLock_);

  if (lockFileDescriptor_ >= 0) {
    if (pathStillReferencesOwnedFile(lockFileDescriptor_)) {
      write(bytes, lockFileDescriptor_);
      ownedInfo_ = info;
      return;
    }
    // The file was deleted or replaced behind this object's back: the lock held guards nothing.
    closeHeldDescriptor();
  }

  for (int attempt = 0; attempt < maximumAcquireAttempts; ++attempt) {
    const int descriptor =
        ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, lockFileMode);
    if (descriptor < 0) throwPOSIXError(errno);

    struct stat status {};
    if (::fstat(descriptor, &status) != 0) {
      const int code = errno;
      ::close(descriptor);
      throwPOSIXError(code);
    }
    if (!S_ISREG(status.st_mode)) {
      ::close(descriptor);
      throw LibraryLockError::notRegularFile();
    }
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
      const int code = errno;
      ::close(descriptor);
      if (code == EWOULDBLOCK) throw LibraryLockError::alreadyLocked();
      throwPOSIXError(code);
    }
    if (pathStillReferencesOwnedFile(descriptor)) {
      try {
        write(bytes, descriptor);
      } catch (...) {
        unlockAndClose(descriptor);
        throw;
      }
      lockFileDescriptor_ = descriptor;
      ownedInfo_ = info;
      return;
    }
    // Between the open and the lock another holder deleted or replaced the file; the lock just
    // taken is on a file nobody else will look at, so start again with the file the path names.
    unlockAndClose(descriptor);
  }
  throw LibraryLockError::alreadyLocked();
}

void LibraryLock::releaseIfOwned(std::int32_t pid, std::string_view hostName) noexcept {
  const std::lock_guard guard(stateLock_);
  if (lockFileDescriptor_ < 0 || !ownedInfo_ || ownedInfo_->pid != pid ||
      ownedInfo_->hostName != hostName) {
    return;
  }
  if (pathStillReferencesOwnedFile(lockFileDescriptor_)) {
    const std::optional<LibraryLockInfo> stored = readExistingLock();
    // A record from a machine of the same host name but another identity is not the own record.
    const bool ownRecord = stored && stored->pid == pid && stored->hostName == hostName &&
                           !(stored->machineID && ownedInfo_->machineID &&
                             *stored->machineID != *ownedInfo_->machineID);
    if (ownRecord) {
      // Deleted while the lock is still held, so no other instance can have taken it meanwhile.
      try {
        fileManager_.removeFile(lockFileURL());
      } catch (...) {
        // A lock file left behind is judged stale at the next start.
      }
    }
  }
  closeHeldDescriptor();
}

bool LibraryLock::pathStillReferencesOwnedFile(int descriptor) const {
  struct stat opened {};
  struct stat named {};
  if (::fstat(descriptor, &opened) != 0) return false;
  if (::lstat(lockFileURL().c_str(), &named) != 0) return false;
  return S_ISREG(named.st_mode) && opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

void LibraryLock::write(std::span<const char> bytes, int descriptor) {
  if (::ftruncate(descriptor, 0) != 0) throwPOSIXError(errno);
  if (::lseek(descriptor, 0, SEEK_SET) < 0) throwPOSIXError(errno);
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t count = ::write(descriptor, bytes.data() + written, bytes.size() - written);
    if (count < 0) {
      if (errno == EINTR) continue;
      throwPOSIXError(errno);
    }
    // A regular file never accepts zero bytes of a non-empty write; stop rather than spin.
    if (count == 0) throwPOSIXError(EIO);
    written += static_cast<std::size_t>(count);
  }
  if (::fsync(descriptor) != 0) throwPOSIXError(errno);
}

void LibraryLock::closeHeldDescriptor() noexcept {
  if (lockFileDescriptor_ >= 0) unlockAndClose(lockFileDescriptor_);
  lockFileDescriptor_ = -1;
  ownedInfo_.reset();
}

}  // namespace kvn
