#include "KVNPlatform/Files/FileManager.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <cerrno>
#include <cstdio>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include "KVNPlatform/Base/GLibPtr.hpp"
#include "KVNPlatform/Files/FolderListing.hpp"
#include "KVNPlatform/Files/TrashWriter.hpp"

namespace kvn {

namespace {

namespace fs = std::filesystem;

// The size of one block of a file copy; large enough that a copy of a big video makes few
// system calls, small enough to live comfortably on the heap of any thread.
constexpr std::size_t copyBufferSize = 1 << 20;

[[noreturn]] void throwErrno(int code, const std::string& what, const fs::path& path) {
  throw std::system_error(code, std::generic_category(), what + " " + path.string());
}

[[noreturn]] void throwLastErrno(const std::string& what, const fs::path& path) {
  throwErrno(errno, what, path);
}

// A file descriptor closed when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor(Descriptor&& other) noexcept : fd_(other.release()) {}
  Descriptor& operator=(Descriptor&&) = delete;

  int get() const { return fd_; }
  bool isOpen() const { return fd_ >= 0; }
  // Closes now and reports the close's own failure as an errno value (0 on success).
  int closeReportingError() {
    const int fd = fd_;
    fd_ = -1;
    return ::close(fd) == 0 ? 0 : errno;
  }
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

int openRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int openAtRetrying(int folder, const char* name, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::openat(folder, name, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Writes every byte or returns the errno value of the failed write (0 on success).
int writeAll(int fd, const std::byte* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

FileKind kindOfMode(mode_t mode) {
  if (S_ISREG(mode)) return FileKind::regularFile;
  if (S_ISDIR(mode)) return FileKind::directory;
  if (S_ISLNK(mode)) return FileKind::symbolicLink;
  return FileKind::other;
}

Date dateOfTimespec(const timespec& time) {
  return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(time.tv_sec) +
                                                         std::chrono::nanoseconds(time.tv_nsec)));
}

// Opens a folder for listing or for work on its entries, refusing a symbolic link as its last
// component.
Descriptor openFolder(int parent, const char* name) {
  return Descriptor(
      openAtRetrying(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

// Removes every entry inside the open folder, descending into sub-folders without following a
// link. Returns 0 or the errno value of the first failure.
int removeContentsOfFolder(int folder) {
  const FolderListing listing = FolderListing::of(folder);
  if (listing.error != 0) return listing.error;

  for (const std::string& name : listing.names) {
    struct stat status {};
    if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      return errno;
    }
    if (S_ISDIR(status.st_mode)) {
      Descriptor child = openFolder(folder, name.c_str());
      if (!child.isOpen()) return errno;
      if (const int error = removeContentsOfFolder(child.get()); error != 0) return error;
      if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return errno;
    } else if (::unlinkat(folder, name.c_str(), 0) != 0 && errno != ENOENT) {
      return errno;
    }
  }
  return 0;
}

// Removes an entry and, for a folder, everything in it, never following a link. Returns 0 or
// the errno value of the first failure.
int removeTree(const fs::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) return errno;
  if (!S_ISDIR(status.st_mode)) return ::unlink(path.c_str()) == 0 ? 0 : errno;
  Descriptor folder = openFolder(AT_FDCWD, path.c_str());
  if (!folder.isOpen()) return errno;
  if (const int error = removeContentsOfFolder(folder.get()); error != 0) return error;
  return ::rmdir(path.c_str()) == 0 ? 0 : errno;
}

// Copies the regular file `from` to the new file `to` (which must not exist), keeping the
// permission bits. Returns 0 or the errno value of the first failure; a partly written
// destination is removed.
int copyRegularFileContents(int fromFolder, const char* fromName, int toFolder,
                            const char* toName) {
  Descriptor source(openAtRetrying(fromFolder, fromName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!source.isOpen()) return errno;
  struct stat status {};
  if (::fstat(source.get(), &status) != 0) return errno;
  if (!S_ISREG(status.st_mode)) return EINVAL;

  Descriptor destination(openAtRetrying(toFolder, toName,
                                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                        status.st_mode & 07777));
  if (!destination.isOpen()) return errno;

  int error = 0;
  auto buffer = std::make_unique<std::byte[]>(copyBufferSize);
  while (true) {
    const ssize_t count = ::read(source.get(), buffer.get(), copyBufferSize);
    if (count < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    if (count == 0) break;
    error = writeAll(destination.get(), buffer.get(), static_cast<std::size_t>(count));
    if (error != 0) break;
  }
  if (const int closeError = destination.closeReportingError(); error == 0) error = closeError;
  if (error != 0) ::unlinkat(toFolder, toName, 0);
  return error;
}

// Copies the link itself, not its target.
int copySymbolicLink(int fromFolder, const char* fromName, int toFolder, const char* toName) {
  std::string target(PATH_MAX, '\0');
  const ssize_t length = ::readlinkat(fromFolder, fromName, target.data(), target.size());
  if (length < 0) return errno;
  if (static_cast<std::size_t>(length) >= target.size()) return ENAMETOOLONG;
  target.resize(static_cast<std::size_t>(length));
  return ::symlinkat(target.c_str(), toFolder, toName) == 0 ? 0 : errno;
}

int copyEntry(int fromFolder, const char* fromName, int toFolder, const char* toName);

// Copies every entry of one open folder into another open folder.
int copyContentsOfFolder(int from, int to) {
  const FolderListing listing = FolderListing::of(from);
  if (listing.error != 0) return listing.error;
  for (const std::string& name : listing.names) {
    if (const int error = copyEntry(from, name.c_str(), to, name.c_str()); error != 0) {
      return error;
    }
  }
  return 0;
}

// Copies one entry of any copyable kind: a regular file, a folder with its contents, or a
// symbolic link as a link. Pipes, sockets and devices are refused with ENOTSUP.
int copyEntry(int fromFolder, const char* fromName, int toFolder, const char* toName) {
  struct stat status {};
  if (::fstatat(fromFolder, fromName, &status, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (S_ISREG(status.st_mode)) return copyRegularFileContents(fromFolder, fromName, toFolder, toName);
  if (S_ISLNK(status.st_mode)) return copySymbolicLink(fromFolder, fromName, toFolder, toName);
  if (!S_ISDIR(status.st_mode)) return ENOTSUP;

  Descriptor source = openFolder(fromFolder, fromName);
  if (!source.isOpen()) return errno;
  if (::mkdirat(toFolder, toName, status.st_mode & 07777) != 0) return errno;
  Descriptor destination = openFolder(toFolder, toName);
  if (!destination.isOpen()) return errno;
  return copyContentsOfFolder(source.get(), destination.get());
}

// The entries of the open folder that its listing read, in the listing's order, each looked up
// without following it; none more once `stop` is requested (`complete` is then false).
FolderContents entriesListed(const Descriptor& descriptor, const fs::path& folder,
                             FolderListing listing, const std::stop_token& stop = {}) {
  if (listing.error != 0) throwErrno(listing.error, "readdir", folder);
  FolderContents contents{.namesRead = static_cast<std::int64_t>(listing.names.size()),
                          .complete = listing.complete};
  for (std::string& name : listing.names) {
    if (stop.stop_requested()) {
      contents.complete = false;
      break;
    }
    struct stat status {};
    // An entry removed between the listing and the query is simply left out.
    if (::fstatat(descriptor.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) continue;
    contents.entries.push_back(FileEntry{std::move(name), kindOfMode(status.st_mode),
                                         static_cast<std::uintmax_t>(status.st_size),
                                         dateOfTimespec(status.st_mtim),
                                         static_cast<std::uint64_t>(status.st_dev)});
  }
  return contents;
}

// The entries of an open folder but "." and "..", sorted by name.
std::vector<FileEntry> entriesOfOpenFolder(const Descriptor& descriptor, const fs::path& folder) {
  std::vector<FileEntry> entries =
      entriesListed(descriptor, folder, FolderListing::of(descriptor.get())).entries;
  std::sort(entries.begin(), entries.end(),
            [](const FileEntry& a, const FileEntry& b) { return a.name < b.name; });
  return entries;
}

// Writes the whole file through an open descriptor and closes it.
void writeAndClose(Descriptor& descriptor, std::span<const std::byte> bytes,
                   const fs::path& path) {
  if (const int error = writeAll(descriptor.get(), bytes.data(), bytes.size()); error != 0) {
    throwErrno(error, "write", path);
  }
  if (const int error = descriptor.closeReportingError(); error != 0) {
    throwErrno(error, "close", path);
  }
}

// The folder that holds the last component of a path beneath a root, with that component's
// name, for the *at calls.
struct ParentAndName {
  Descriptor parent;
  std::string name;
};

ParentAndName parentBeneath(const RootFolder& root, const fs::path& relative,
                            const char* what) {
  ParentAndName result{Descriptor(root.openParentBeneath(relative)),
                       relative.filename().string()};
  if (!result.parent.isOpen()) throwLastErrno(what, root.pathOf(relative));
  return result;
}

// Removes an entry of an open folder and, for a folder, everything in it, never following a
// link. Returns 0 or the errno value of the first failure.
int removeTreeAt(int parent, const char* name) {
  struct stat status {};
  if (::fstatat(parent, name, &status, AT_SYMLINK_NOFOLLOW) != 0) return errno;
  if (!S_ISDIR(status.st_mode)) return ::unlinkat(parent, name, 0) == 0 ? 0 : errno;
  Descriptor folder = openFolder(parent, name);
  if (!folder.isOpen()) return errno;
  if (const int error = removeContentsOfFolder(folder.get()); error != 0) return error;
  return ::unlinkat(parent, name, AT_REMOVEDIR) == 0 ? 0 : errno;
}

// mkdir -p: makes the folder and every missing parent. A folder that appears meanwhile (another
// thread, another process) is as good as one made here.
void makeFolderWithParents(const fs::path& folder) {
  if (folder.empty()) return;
  struct stat status {};
  if (::stat(folder.c_str(), &status) == 0) {
    if (S_ISDIR(status.st_mode)) return;
    throwErrno(ENOTDIR, "mkdir", folder);
  }
  const fs::path parent = folder.parent_path();
  if (!parent.empty() && parent != folder) makeFolderWithParents(parent);
  if (::mkdir(folder.c_str(), 0777) != 0) {
    const int error = errno;
    if (error == EEXIST && ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) return;
    throwErrno(error, "mkdir", folder);
  }
}

// A name beside `path` for an entry set aside while a folder is swapped in.
fs::path asideName(const fs::path& path) {
  const GCharPtr uuid(g_uuid_string_random());
  std::string name = ".tmp-";
  for (const char* c = uuid.get(); *c; ++c) name += static_cast<char>(g_ascii_toupper(*c));
  return path.parent_path() / name;
}

}  // namespace

FileManager& FileManager::standard() {
  static FileManager instance;
  return instance;
}

FileKind FileManager::kindOfEntry(const fs::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return FileKind::missing;
    throwLastErrno("lstat", path);
  }
  return kindOfMode(status.st_mode);
}

bool FileManager::fileExists(const fs::path& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

std::vector<FileEntry> FileManager::contentsOfDirectory(const fs::path& folder) {
  Descriptor descriptor = openFolder(AT_FDCWD, folder.c_str());
  if (!descriptor.isOpen()) throwLastErrno("open folder", folder);
  return entriesOfOpenFolder(descriptor, folder);
}

void FileManager::createDirectories(const fs::path& folder) { makeFolderWithParents(folder); }

void FileManager::createDirectory(const fs::path& folder, fs::perms permissions) {
  if (::mkdir(folder.c_str(), static_cast<mode_t>(permissions & fs::perms::mask)) != 0) {
    throwLastErrno("mkdir", folder);
  }
}

void FileManager::writeFile(const fs::path& path, std::span<const std::byte> bytes,
                            fs::perms permissions, FileCreation creation) {
  const int replacing = creation == FileCreation::exclusive ? O_EXCL : O_TRUNC;
  Descriptor descriptor(openRetrying(path.c_str(),
                                     O_WRONLY | O_CREAT | replacing | O_NOFOLLOW | O_CLOEXEC,
                                     static_cast<mode_t>(permissions & fs::perms::mask)));
  if (!descriptor.isOpen()) throwLastErrno("open for writing", path);
  try {
    writeAndClose(descriptor, bytes, path);
  } catch (const std::system_error&) {
    // A file made exclusively is the caller's own: a part of it is no use to anyone.
    if (creation == FileCreation::exclusive) ::unlink(path.c_str());
    throw;
  }
}

void FileManager::synchronizeFile(const fs::path& path) {
  Descriptor descriptor(openRetrying(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!descriptor.isOpen()) throwLastErrno("open for flushing", path);
  if (::fsync(descriptor.get()) != 0) throwLastErrno("fsync", path);
}

void FileManager::setPermissions(const fs::path& path, fs::perms permissions) {
  if (::fchmodat(AT_FDCWD, path.c_str(), static_cast<mode_t>(permissions & fs::perms::mask),
                 AT_SYMLINK_NOFOLLOW) != 0) {
    throwLastErrno("chmod", path);
  }
}

fs::perms FileManager::permissionsOfNewFiles() {
  // The umask can only be read without changing it through the process's status file; setting
  // it and back would give files other threads create meanwhile the wrong permissions.
  // Without the status file, the umask most systems set (022).
  constexpr fs::perms usualUmask = fs::perms::group_write | fs::perms::others_write;
  fs::perms umask = usualUmask;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (!line.starts_with("Umask:")) continue;
    const std::size_t digits = line.find_first_not_of(" \t", 6);
    unsigned value = 0;
    if (digits != std::string::npos &&
        std::from_chars(line.data() + digits, line.data() + line.size(), value, 8).ec ==
            std::errc()) {
      umask = static_cast<fs::perms>(value) & fs::perms::mask;
    }
    break;
  }
  return defaultFilePermissions & ~umask;
}

void FileManager::synchronizeDirectoryBestEffort(const fs::path& folder) {
  Descriptor descriptor(openRetrying(folder.c_str(), O_RDONLY | O_CLOEXEC));
  if (descriptor.isOpen()) ::fsync(descriptor.get());
}

void FileManager::synchronizeDirectory(const fs::path& folder) {
  Descriptor descriptor(
      openRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!descriptor.isOpen()) throwLastErrno("open folder for flushing", folder);
  if (::fsync(descriptor.get()) != 0) throwLastErrno("fsync", folder);
}

void FileManager::moveReplacing(const fs::path& from, const fs::path& to) {
  struct stat fromStatus {};
  struct stat toStatus {};
  const bool foldersOnBothSides = ::lstat(from.c_str(), &fromStatus) == 0 &&
                                  S_ISDIR(fromStatus.st_mode) &&
                                  ::lstat(to.c_str(), &toStatus) == 0 && S_ISDIR(toStatus.st_mode);
  if (!foldersOnBothSides) {
    if (::rename(from.c_str(), to.c_str()) != 0) throwLastErrno("rename", to);
    return;
  }
  // rename() replaces only an empty folder. A folder with contents is swapped atomically with
  // the new one, and the old contents, now under the source's name, are removed afterwards.
  const int exchangeError = exchangeEntries(from, to);
  if (exchangeError == 0) {
    // On failure the old folder stays under the temporary name, which the library sweeps later.
    removeTree(from);
    return;
  }
  if (exchangeError != EINVAL && exchangeError != ENOSYS) throwErrno(exchangeError, "exchange", to);
  // Without the exchange flag the old folder is set aside first and put back if the new one
  // cannot take its place; readers may then briefly find no folder at the destination.
  const fs::path aside = asideName(to);
  if (::rename(to.c_str(), aside.c_str()) != 0) throwLastErrno("rename", to);
  if (::rename(from.c_str(), to.c_str()) != 0) {
    const int error = errno;
    ::rename(aside.c_str(), to.c_str());
    throwErrno(error, "rename", to);
  }
  // As above: a stray temporary entry is swept later.
  removeTree(aside);
}

int FileManager::exchangeEntries(const fs::path& first, const fs::path& second) {
  return ::renameat2(AT_FDCWD, first.c_str(), AT_FDCWD, second.c_str(), RENAME_EXCHANGE) == 0
             ? 0
             : errno;
}

int FileManager::renameWithoutReplacing(const fs::path& from, const fs::path& to) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0
             ? 0
             : errno;
}

void FileManager::moveExclusive(const fs::path& from, const fs::path& to) {
  const int error = renameWithoutReplacing(from, to);
  if (error == 0) return;
  // Some file systems (older network and FUSE file systems) refuse the flag itself.
  if (error == EINVAL || error == ENOSYS) {
    moveExclusiveWithoutRenameFlag(from, to);
    return;
  }
  throwErrno(error, "exclusive rename", to);
}

void FileManager::moveExclusiveWithoutRenameFlag(const fs::path& from, const fs::path& to) {
  struct stat status {};
  if (::lstat(from.c_str(), &status) != 0) throwLastErrno("lstat", from);

  if (S_ISDIR(status.st_mode)) {
    // mkdir fails when any entry, a dangling link included, has the name; the empty folder it
    // makes is ours, so the rename that follows replaces nothing of anyone else's.
    if (::mkdir(to.c_str(), 0700) != 0) throwLastErrno("exclusive rename", to);
    if (::rename(from.c_str(), to.c_str()) != 0) {
      const int error = errno;
      ::rmdir(to.c_str());
      throwErrno(error, "exclusive rename", to);
    }
    return;
  }

  // link() fails with EEXIST when any entry has the new name and does not follow a link that is
  // being moved.
  if (::link(from.c_str(), to.c_str()) != 0) throwLastErrno("exclusive rename", to);
  if (::unlink(from.c_str()) != 0) {
    // Undo, so that a failure leaves the entry under its old name only.
    const int error = errno;
    ::unlink(to.c_str());
    throwErrno(error, "exclusive rename", from);
  }
}

void FileManager::removeFile(const fs::path& path) {
  if (::unlink(path.c_str()) != 0) throwLastErrno("unlink", path);
}

void FileManager::removeItem(const fs::path& path) {
  if (const int error = removeTree(path); error != 0) throwErrno(error, "remove", path);
}

void FileManager::copyItem(const fs::path& from, const fs::path& to) {
  struct stat status {};
  if (::lstat(to.c_str(), &status) == 0) throwErrno(EEXIST, "copy", to);
  if (const int error = copyEntry(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str()); error != 0) {
    // Whatever part of the copy exists is ours (the destination was free); remove it, so that a
    // failed copy leaves no destination.
    if (error != EEXIST) removeTree(to);
    throwErrno(error, "copy", to);
  }
}

TrashMove FileManager::trashItem(const fs::path& path) {
  const fs::path entry = fs::absolute(path).lexically_normal();
  return TrashWriter::move(*this, entry, trashesFor(entry));
}

std::vector<TrashFolder> FileManager::trashesFor(const fs::path& path) {
  return TrashWriter::destinationsFor(path, TrashFolder::home(g_get_user_data_dir()),
                                      TrashFolder::topOfVolume(path));
}

FileKind FileManager::kindOfEntryAt(const RootFolder& root, const fs::path& relative) {
  if (relative.empty()) return FileKind::directory;
  Descriptor parent(root.openParentBeneath(relative));
  if (!parent.isOpen()) {
    if (errno == ENOENT || errno == ENOTDIR) return FileKind::missing;
    throwLastErrno("lstat", root.pathOf(relative));
  }
  struct stat status {};
  if (::fstatat(parent.get(), relative.filename().c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return FileKind::missing;
    throwLastErrno("lstat", root.pathOf(relative));
  }
  return kindOfMode(status.st_mode);
}

std::vector<FileEntry> FileManager::contentsOfDirectoryAt(const RootFolder& root,
                                                          const fs::path& relative) {
  Descriptor descriptor(root.openBeneath(relative, O_RDONLY | O_DIRECTORY));
  if (!descriptor.isOpen()) throwLastErrno("open folder", root.pathOf(relative));
  return entriesOfOpenFolder(descriptor, root.pathOf(relative));
}

FolderContents FileManager::budgetedContentsOfDirectoryAt(const RootFolder& root,
                                                          const fs::path& relative,
                                                          std::int64_t budget,
                                                          const std::stop_token& stop) {
  Descriptor descriptor(root.openBeneath(relative, O_RDONLY | O_DIRECTORY));
  if (!descriptor.isOpen()) throwLastErrno("open folder", root.pathOf(relative));
  return entriesListed(descriptor, root.pathOf(relative),
                       FolderListing::of(descriptor.get(), std::max<std::int64_t>(budget, 0), stop),
                       stop);
}

void FileManager::createDirectoryAt(const RootFolder& root, const fs::path& relative) {
  const ParentAndName target = parentBeneath(root, relative, "mkdir");
  if (::mkdirat(target.parent.get(), target.name.c_str(), 0777) != 0) {
    throwLastErrno("mkdir", root.pathOf(relative));
  }
}

void FileManager::writeFileAt(const RootFolder& root, const fs::path& relative,
                              std::span<const std::byte> bytes, fs::perms permissions) {
  Descriptor descriptor(root.openBeneath(relative, O_WRONLY | O_CREAT | O_TRUNC,
                                         static_cast<unsigned>(permissions & fs::perms::mask)));
  if (!descriptor.isOpen()) throwLastErrno("open for writing", root.pathOf(relative));
  writeAndClose(descriptor, bytes, root.pathOf(relative));
}

void FileManager::synchronizeFileAt(const RootFolder& root, const fs::path& relative) {
  Descriptor descriptor(root.openBeneath(relative, O_RDONLY));
  if (!descriptor.isOpen()) throwLastErrno("open for flushing", root.pathOf(relative));
  if (::fsync(descriptor.get()) != 0) throwLastErrno("fsync", root.pathOf(relative));
}

void FileManager::synchronizeDirectoryBestEffortAt(const RootFolder& root,
                                                   const fs::path& relative) {
  Descriptor descriptor(root.openBeneath(relative, O_RDONLY | O_DIRECTORY));
  if (descriptor.isOpen()) ::fsync(descriptor.get());
}

void FileManager::moveReplacingAt(const RootFolder& root, const fs::path& from,
                                  const fs::path& to) {
  const ParentAndName source = parentBeneath(root, from, "rename");
  const ParentAndName destination = parentBeneath(root, to, "rename");
  const int fromFolder = source.parent.get();
  const int toFolder = destination.parent.get();
  const char* fromName = source.name.c_str();
  const char* toName = destination.name.c_str();
  struct stat fromStatus {};
  struct stat toStatus {};
  const bool foldersOnBothSides =
      ::fstatat(fromFolder, fromName, &fromStatus, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISDIR(fromStatus.st_mode) &&
      ::fstatat(toFolder, toName, &toStatus, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISDIR(toStatus.st_mode);
  if (!foldersOnBothSides) {
    if (::renameat(fromFolder, fromName, toFolder, toName) != 0) {
      throwLastErrno("rename", root.pathOf(to));
    }
    return;
  }
  // As moveReplacing: a folder with contents is swapped with the new one, and the old contents,
  // now under the source's name, are removed; a stray leftover is swept later.
  if (::renameat2(fromFolder, fromName, toFolder, toName, RENAME_EXCHANGE) == 0) {
    removeTreeAt(fromFolder, fromName);
    return;
  }
  if (errno != EINVAL && errno != ENOSYS) throwLastErrno("exchange", root.pathOf(to));
  const std::string aside = asideName(destination.name).string();
  if (::renameat(toFolder, toName, toFolder, aside.c_str()) != 0) {
    throwLastErrno("rename", root.pathOf(to));
  }
  if (::renameat(fromFolder, fromName, toFolder, toName) != 0) {
    const int error = errno;
    ::renameat(toFolder, aside.c_str(), toFolder, toName);
    throwErrno(error, "rename", root.pathOf(to));
  }
  removeTreeAt(toFolder, aside.c_str());
}

void FileManager::moveExclusiveAt(const RootFolder& root, const fs::path& from,
                                  const fs::path& to) {
  const ParentAndName source = parentBeneath(root, from, "exclusive rename");
  const ParentAndName destination = parentBeneath(root, to, "exclusive rename");
  const int fromFolder = source.parent.get();
  const int toFolder = destination.parent.get();
  const char* fromName = source.name.c_str();
  const char* toName = destination.name.c_str();
  if (::renameat2(fromFolder, fromName, toFolder, toName, RENAME_NOREPLACE) == 0) return;
  if (errno != EINVAL && errno != ENOSYS) throwLastErrno("exclusive rename", root.pathOf(to));

  // The file system refuses the flag: as moveExclusiveWithoutRenameFlag, never replacing.
  struct stat status {};
  if (::fstatat(fromFolder, fromName, &status, AT_SYMLINK_NOFOLLOW) != 0) {
    throwLastErrno("lstat", root.pathOf(from));
  }
  if (S_ISDIR(status.st_mode)) {
    if (::mkdirat(toFolder, toName, 0700) != 0) throwLastErrno("exclusive rename", root.pathOf(to));
    if (::renameat(fromFolder, fromName, toFolder, toName) != 0) {
      const int error = errno;
      ::unlinkat(toFolder, toName, AT_REMOVEDIR);
      throwErrno(error, "exclusive rename", root.pathOf(to));
    }
    return;
  }
  if (::linkat(fromFolder, fromName, toFolder, toName, 0) != 0) {
    throwLastErrno("exclusive rename", root.pathOf(to));
  }
  if (::unlinkat(fromFolder, fromName, 0) != 0) {
    const int error = errno;
    ::unlinkat(toFolder, toName, 0);
    throwErrno(error, "exclusive rename", root.pathOf(from));
  }
}

void FileManager::removeFileAt(const RootFolder& root, const fs::path& relative) {
  const ParentAndName target = parentBeneath(root, relative, "unlink");
  if (::unlinkat(target.parent.get(), target.name.c_str(), 0) != 0) {
    throwLastErrno("unlink", root.pathOf(relative));
  }
}

void FileManager::removeItemAt(const RootFolder& root, const fs::path& relative) {
  const ParentAndName target = parentBeneath(root, relative, "remove");
  if (const int error = removeTreeAt(target.parent.get(), target.name.c_str()); error != 0) {
    throwErrno(error, "remove", root.pathOf(relative));
  }
}

}  // namespace kvn
