// The inventory, the copy and the verification of a library relocation: every folder and file
// below the library folder is opened relative to its parent's descriptor without following a
// link, and compared with what the inventory recorded.

#include "KVNCore/Library/LibraryRelocationService.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <glib.h>

#include "KVNCore/Storage/LibraryLock.hpp"
#include "KVNPlatform/Base/GLibPtr.hpp"
#include "KVNPlatform/Files/FolderListing.hpp"

namespace kvn {

namespace fs = std::filesystem;
using Failure = LibraryRelocationService::Failure;

namespace {

// One read buffer per copied file: large enough that a big capture is read in few calls,
// small enough that no file is ever held in memory whole.
constexpr std::size_t copyChunkBytes = 1024 * 1024;

// The atomic writer's temporary files begin with this; they are never part of the library.
constexpr std::string_view temporaryFilePrefix = ".tmp-";

// A system_error with code 0 would describe itself as a success, so a zero error is reported as
// EIO.
[[noreturn]] void throwErrno(int error, const std::string& what) {
  throw std::system_error(error != 0 ? error : EIO, std::generic_category(), what);
}

[[noreturn]] void sourceChanged() { throw Failure(Failure::Case::sourceChanged); }

// Closes its descriptor when it goes, on every path out of an operation.
class Descriptor {
 public:
  explicit Descriptor(int descriptor = -1) : descriptor_(descriptor) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  // The moved-from object is left holding -1, so only one of the two closes the descriptor.
  Descriptor(Descriptor&& other) noexcept : descriptor_(other.release()) {}

  int get() const { return descriptor_; }
  // Gives up the number without closing it; from then on closing is the caller's task.
  int release() { return std::exchange(descriptor_, -1); }
  // Closes the descriptor held so far before taking the new one. Called without an argument it
  // leaves -1, so a second call does nothing.
  void reset(int descriptor = -1) {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = descriptor;
  }

 private:
  int descriptor_;
};

// GLib returns null for bytes that are not valid UTF-8; such a name is then used as it is. For a
// valid name, "e" followed by U+0301 becomes the single character U+00E9, so both spellings yield
// the same string.
std::string composedName(const std::string& name) {
  const GCharPtr normal(
      g_utf8_normalize(name.data(), static_cast<gssize>(name.size()), G_NORMALIZE_DEFAULT_COMPOSE));
  if (!normal) return name;
  return normal.get();
}

// The root has the empty path, so its children get "items" and not "/items". The leading slash
// would matter: joining an absolute path to the staging folder with the path operator would
// discard the staging folder.
std::string childPath(const std::string& parent, const std::string& name) {
  return parent.empty() ? name : parent + "/" + name;
}

// Writes every byte, continuing after short writes and interrupted calls.
void writeAll(int descriptor, const char* bytes, std::size_t count, const fs::path& destination) {
  while (count > 0) {
    const ssize_t written = ::write(descriptor, bytes, count);
    if (written < 0) {
      if (errno == EINTR) continue;
      throwErrno(errno, "write " + destination.string());
    }
    // A write that accepts nothing sets no errno, and repeating it could loop for ever, so it
    // counts as an input/output error.
    if (written == 0) throwErrno(EIO, "write " + destination.string());
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
}

}  // namespace

// The change time is kept beside the modification time because a program can set the latter back
// after an edit, while the former moves with each change to content, mode or link count.
LibraryRelocationService::Identity LibraryRelocationService::Identity::of(
    const struct ::stat& status) {
  Identity identity;
  identity.device = static_cast<std::uint64_t>(status.st_dev);
  identity.inode = static_cast<std::uint64_t>(status.st_ino);
  identity.mode = static_cast<std::uint32_t>(status.st_mode);
  identity.linkCount = static_cast<std::uint64_t>(status.st_nlink);
  identity.size = static_cast<std::int64_t>(status.st_size);
  identity.modifiedSeconds = static_cast<std::int64_t>(status.st_mtim.tv_sec);
  identity.modifiedNanoseconds = static_cast<std::int64_t>(status.st_mtim.tv_nsec);
  identity.changedSeconds = static_cast<std::int64_t>(status.st_ctim.tv_sec);
  identity.changedNanoseconds = static_cast<std::int64_t>(status.st_ctim.tv_nsec);
  return identity;
}

// Compares device, inode and file type, and leaves out permissions, size, link count and times. A
// folder's size and times move whenever an entry is added or removed in it, which does not make it
// another folder.
bool LibraryRelocationService::Identity::isSameObject(const Identity& other) const {
  return device == other.device && inode == other.inode &&
         (mode & S_IFMT) == (other.mode & S_IFMT);
}

// A regular file must match in its whole identity, so an edit between two snapshots makes them
// differ. A folder need only be the same object. The paths are compared as bytes first, which
// spares the normalisation when they are equal.
bool LibraryRelocationService::SnapshotEntry::operator==(const SnapshotEntry& other) const {
  if (kind != other.kind) return false;
  if (relativePath != other.relativePath &&
      composedName(relativePath) != composedName(other.relativePath)) {
    return false;
  }
  return kind == EntryKind::regularFile ? identity == other.identity
                                        : identity.isSameObject(other.identity);
}

// A copy has inodes and times of its own, so only kind, size and path can be expected to agree.
// Folders carry no size, and two absent sizes are equal.
bool LibraryRelocationService::VerificationEntry::operator==(const VerificationEntry& other) const {
  return kind == other.kind && size == other.size &&
         (relativePath == other.relativePath ||
          composedName(relativePath) == composedName(other.relativePath));
}

// The lock's name must match exactly, the temporary prefix only at the start. The kind is not
// looked at: a folder named ".tmp-1" is transient too, and the inventory then skips all that lies
// below it.
bool LibraryRelocationService::isTransientArtifact(std::string_view name) {
  return name == LibraryLock::fileName || name.starts_with(temporaryFilePrefix);
}

// The caller owns the returned descriptor and has to close it, which the callers here do by
// wrapping it in a Descriptor.
int LibraryRelocationService::openDirectory(const fs::path& path) {
  const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
  if (descriptor >= 0) return descriptor;
  if (errno == ELOOP) throw Failure(Failure::Case::unsafeSource);
  throwErrno(errno, "open " + path.string());
}

int LibraryRelocationService::openDirectory(const std::string& name, int parentDescriptor) {
  const int descriptor =
      ::openat(parentDescriptor, name.c_str(), O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
  if (descriptor >= 0) return descriptor;
  // The inventory has just seen a folder under this name, so a link or another kind of entry in
  // its place means that the library changed meanwhile.
  if (errno == ELOOP || errno == ENOTDIR) sourceChanged();
  throwErrno(errno, "openat " + name);
}

struct ::stat LibraryRelocationService::descriptorStatus(int descriptor) {
  struct ::stat status {};
  if (::fstat(descriptor, &status) != 0) throwErrno(errno, "fstat");
  return status;
}

// The two limits differ on purpose: maximumCount is what the whole inventory may still take,
// reportedLimit is the configured total named in the error. With a limit of 100 and 90 entries
// counted so far, this folder may hold 10, yet the message says 100.
std::vector<std::string> LibraryRelocationService::directoryEntryNames(int descriptor,
                                                                       std::int64_t maximumCount,
                                                                       std::int64_t reportedLimit) {
  FolderListing listing = FolderListing::of(descriptor, maximumCount);
  if (listing.error != 0) throwErrno(listing.error, "readdir");
  for (const std::string& name : listing.names) {
    if (name.empty() || name.find('/') != std::string::npos ||
        !g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr)) {
      throw Failure(Failure::Case::invalidEntryName);
    }
  }
  // Tested after the names, so an invalid name among those read is reported in preference to the
  // excess of entries.
  if (!listing.complete) throw Failure::tooManyEntries(reportedLimit);
  return std::move(listing.names);
}

// Walks the tree depth first and appends each folder before its contents. copySnapshot needs this
// order to create a parent before its children, and synchronizeDirectories reads it backwards. The
// two counters are shared by the whole recursion, so the limits hold for the library and not for
// each folder.
void LibraryRelocationService::inventoryDirectory(int descriptor, const std::string& relativePath,
                                                  std::int64_t depth,
                                                  const Configuration& configuration,
                                                  bool excludingTransientArtifacts,
                                                  std::int64_t& scannedEntryCount,
                                                  std::int64_t& totalFileBytes,
                                                  std::vector<SnapshotEntry>& entries) {
  // The root has depth 0, so a maxDepth of 2 admits folders two levels below it and refuses a
  // third.
  if (depth > configuration.maxDepth) throw Failure::nestingTooDeep(configuration.maxDepth);

  std::vector<std::string> names = directoryEntryNames(
      descriptor, configuration.maxEntryCount - scannedEntryCount, configuration.maxEntryCount);
  // Canonically equivalent names sort alike, so a copy on a file system that stores another
  // normalisation lists its entries in the same order; the bytes break ties.
  std::vector<std::pair<std::string, std::string>> keyed;
  keyed.reserve(names.size());
  for (auto& name : names) keyed.emplace_back(composedName(name), std::move(name));
  std::sort(keyed.begin(), keyed.end());
  // Counted before the transient entries are skipped, so these use up the allowance as well. It
  // must also precede the recursion, because a subfolder's allowance is worked out from this
  // count.
  scannedEntryCount += static_cast<std::int64_t>(keyed.size());

  for (const auto& [key, name] : keyed) {
    if (excludingTransientArtifacts && isTransientArtifact(name)) continue;
    struct ::stat status {};
    // A symbolic link is described itself and not its target, so it is neither a folder nor a
    // regular file below and ends as an unsafe entry.
    if (::fstatat(descriptor, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      throwErrno(errno, "fstatat " + childPath(relativePath, name));
    }
    const std::string path = childPath(relativePath, name);
    const Identity identity = Identity::of(status);

    if (S_ISDIR(status.st_mode)) {
      entries.push_back({path, EntryKind::directory, identity});
      Descriptor child(openDirectory(name, descriptor));
      // The name was looked up twice, once for its status and once to open it. The comparison
      // detects a folder put in its place between the two.
      if (!Identity::of(descriptorStatus(child.get())).isSameObject(identity)) sourceChanged();
      inventoryDirectory(child.get(), path, depth + 1, configuration, excludingTransientArtifacts,
                         scannedEntryCount, totalFileBytes, entries);
      if (!Identity::of(descriptorStatus(child.get())).isSameObject(identity)) sourceChanged();
    } else if (S_ISREG(status.st_mode) && status.st_nlink == 1) {
      const std::int64_t size = identity.size;
      if (size < 0 || size > configuration.maxFileBytes) {
        throw Failure::fileTooLarge(path, configuration.maxFileBytes);
      }
      // Subtracting from the limit avoids a sum that could overflow. With a limit of 1000 and 900
      // bytes so far, a file of 100 still fits and one of 101 is refused.
      if (size > configuration.maxTotalBytes - totalFileBytes) {
        throw Failure::libraryTooLarge(configuration.maxTotalBytes);
      }
      totalFileBytes += size;
      entries.push_back({path, EntryKind::regularFile, identity});
    } else {
      // Reached by links, sockets, pipes and devices, and also by a regular file that has a second
      // hard link.
      throw Failure::unsafeEntry(path);
    }
  }
}

// The root's identity is kept apart from the entries, which hold only what lies below it.
// copySnapshot uses it to make sure that it reopens the same folder.
LibraryRelocationService::Snapshot LibraryRelocationService::snapshot(
    const fs::path& root, const Configuration& configuration, bool excludingTransientArtifacts) {
  Descriptor folder(openDirectory(root));
  Snapshot result;
  result.root = Identity::of(descriptorStatus(folder.get()));
  std::int64_t scanned = 0;
  inventoryDirectory(folder.get(), "", 0, configuration, excludingTransientArtifacts, scanned,
                     result.totalFileBytes, result.entries);
  if (!Identity::of(descriptorStatus(folder.get())).isSameObject(result.root)) sourceChanged();
  return result;
}

// Walks the path one component at a time, each opened relative to the folder before it, because
// O_NOFOLLOW guards only the last component of a path. The caller owns the returned descriptor.
int LibraryRelocationService::openRegularFile(const std::string& relativePath, int rootDescriptor) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= relativePath.size()) {
    // Without a further slash, find returns npos and the minimum makes the end of the text the end
    // of the piece; start then passes the size and ends the loop. "items/a/b.png" gives three
    // pieces, and empty ones, as in "a//b", are dropped.
    const std::size_t end = std::min(relativePath.find('/', start), relativePath.size());
    if (end > start) pieces.push_back(relativePath.substr(start, end - start));
    start = end + 1;
  }
  if (pieces.empty()) throw Failure(Failure::Case::invalidEntryName);

  // Works on a duplicate, since the walk closes each folder as it moves on and the caller still
  // needs its root descriptor for the next file.
  Descriptor folder(::dup(rootDescriptor));
  if (folder.get() < 0) throwErrno(errno, "dup");
  for (std::size_t index = 0; index + 1 < pieces.size(); ++index) {
    const int next =
        ::openat(folder.get(), pieces[index].c_str(), O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
    if (next < 0) {
      if (errno == ELOOP || errno == ENOTDIR) sourceChanged();
      throwErrno(errno, "openat " + relativePath);
    }
    // The parent may be closed only now, after the child has been opened relative to it.
    folder.reset(next);
  }
  // Without O_NONBLOCK, opening a pipe that took the file's place would wait for a writer. The
  // test of the open descriptor below then refuses it.
  Descriptor file(
      ::openat(folder.get(), pieces.back().c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  if (file.get() < 0) {
    if (errno == ELOOP) sourceChanged();
    throwErrno(errno, "openat " + relativePath);
  }
  const struct ::stat status = descriptorStatus(file.get());
  if (!S_ISREG(status.st_mode) || status.st_nlink != 1) sourceChanged();
  return file.release();
}

// Compares the source with the inventory both before the first byte is read and after the last one
// is written, so a file edited during the copy is refused. On failure the partial destination is
// removed.
void LibraryRelocationService::copyRegularFile(const std::string& relativePath,
                                               const Identity& expectedIdentity,
                                               int sourceRootDescriptor,
                                               const fs::path& destination) {
  Descriptor source(openRegularFile(relativePath, sourceRootDescriptor));
  if (Identity::of(descriptorStatus(source.get())) != expectedIdentity) sourceChanged();

  // O_EXCL refuses a name that exists, even as a link. The check stands outside the try block so
  // that a failed creation does not unlink a file this call did not make.
  Descriptor target(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  if (target.get() < 0) throwErrno(errno, "create " + destination.string());
  try {
    std::vector<char> buffer(copyChunkBytes);
    for (;;) {
      const ssize_t count = ::read(source.get(), buffer.data(), buffer.size());
      if (count < 0) {
        if (errno == EINTR) continue;
        throwErrno(errno, "read " + relativePath);
      }
      if (count == 0) break;
      writeAll(target.get(), buffer.data(), static_cast<std::size_t>(count), destination);
    }
    // Flushing here brings delayed write errors to light while the copy can still be given up.
    if (::fsync(target.get()) != 0) throwErrno(errno, "fsync " + destination.string());
    if (Identity::of(descriptorStatus(source.get())) != expectedIdentity) sourceChanged();
    // Released before closing, so that the handler below cannot close the same number again after
    // another thread may have been given it. An interrupted close is accepted, as the data was
    // flushed above.
    const int closing = target.release();
    if (::close(closing) != 0 && errno != EINTR) throwErrno(errno, "close " + destination.string());
  } catch (...) {
    target.reset();
    ::unlink(destination.c_str());
    throw;
  }
}

// Relies on the snapshot's order: a folder comes before its contents, so every destination's
// parent exists when it is needed. The first failure ends the copy and leaves what was already
// made in staging to the caller.
void LibraryRelocationService::copySnapshot(const Snapshot& snapshot, const fs::path& source,
                                            const fs::path& staging, std::int64_t attempt,
                                            FileManager& fileManager,
                                            const AfterCopyEntry& afterCopyEntry) {
  Descriptor root(openDirectory(source));
  if (!Identity::of(descriptorStatus(root.get())).isSameObject(snapshot.root)) sourceChanged();

  for (const auto& entry : snapshot.entries) {
    const fs::path destination = staging / entry.relativePath;
    if (entry.kind == EntryKind::directory) {
      fileManager.createDirectory(destination);
      // The staging folder is owner-only, so nobody else can have put a link here between
      // the creation and this change of mode.
      if (::chmod(destination.c_str(), 0700) != 0) throwErrno(errno, "chmod " + destination.string());
    } else {
      copyRegularFile(entry.relativePath, entry.identity, root.get(), destination);
      // Called for files only, once the copy is flushed and closed; an exception from it ends the
      // whole copy.
      if (afterCopyEntry) afterCopyEntry(entry.relativePath, attempt);
    }
  }
}

// Takes an inventory of the copy and compares it with the source's, entry by entry. Both lists are
// sorted by composed name, so equal trees line up by position. Paths, kinds and file sizes are
// compared; the contents are not read again.
void LibraryRelocationService::verifyStaging(const fs::path& staging, const Snapshot& source,
                                             const Configuration& configuration) {
  // Transient artifacts are not excluded here, so a temporary file left in staging shows up as an
  // extra entry and fails the verification.
  const Snapshot copy = snapshot(staging, configuration, false);
  const auto verificationEntries = [](const Snapshot& snapshot) {
    std::vector<VerificationEntry> list;
    list.reserve(snapshot.entries.size());
    for (const auto& entry : snapshot.entries) {
      list.push_back({entry.relativePath, entry.kind,
                      entry.kind == EntryKind::regularFile
                          ? std::optional<std::int64_t>(entry.identity.size)
                          : std::nullopt});
    }
    return list;
  };
  if (verificationEntries(copy) != verificationEntries(source)) {
    throw Failure(Failure::Case::stagingVerificationFailed);
  }
}

// Flushing a file does not flush the folder entry that names it, so the folders need a pass of
// their own after the copy.
void LibraryRelocationService::synchronizeDirectories(const Snapshot& snapshot,
                                                      const fs::path& staging) {
  const auto synchronize = [](const fs::path& folder) {
    Descriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (descriptor.get() < 0) throwErrno(errno, "open " + folder.string());
    if (::fsync(descriptor.get()) != 0) throwErrno(errno, "fsync " + folder.string());
  };
  // Backwards, the list gives children before their parents: for "items", "items/a" and
  // "items/a/x.png" it flushes "items/a", then "items". The staging folder is not among the
  // entries and follows last.
  for (auto entry = snapshot.entries.rbegin(); entry != snapshot.entries.rend(); ++entry) {
    if (entry->kind == EntryKind::directory) synchronize(staging / entry->relativePath);
  }
  synchronize(staging);
}

}  // namespace kvn
