#include "KVNPlatform/Files/RootFolder.hpp"

#include <atomic>
#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kvn {

namespace {

namespace fs = std::filesystem;

// Set by tests to take the path of kernels without openat2.
std::atomic<bool> componentWalkForced{false};

// The resolution rules of every library path: stay beneath the folder, follow no link at all.
constexpr std::uint64_t kResolveFlags =
    RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;

// How often a resolution that the kernel asks to retry (a rename raced with it) is tried again.
constexpr int kResolveRetries = 8;

// The components of a relative path, or false when it is absolute or names "." or "..", which
// no library path contains.
bool componentsOf(const fs::path& relative, std::vector<std::string>& components) {
  if (relative.is_absolute()) return false;
  for (const fs::path& part : relative) {
    const std::string name = part.string();
    if (name.empty()) continue;  // a trailing separator
    if (name == "." || name == "..") return false;
    components.push_back(name);
  }
  return true;
}

int openAtRetrying(int folder, const char* name, int flags, mode_t mode) {
  int fd;
  do {
    fd = ::openat(folder, name, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// A descriptor opened with O_PATH and O_NOFOLLOW may name a link itself; such a descriptor is
// refused here as the link it is.
int refuseLink(int fd) {
  if (fd < 0) return fd;
  struct stat status {};
  if (::fstat(fd, &status) != 0 || S_ISLNK(status.st_mode)) {
    const int error = S_ISLNK(status.st_mode) ? ELOOP : errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

// openat2 where the kernel has it; -1 with errno ENOSYS where it does not.
int openWithResolveFlags(int root, const std::string& relative, int flags, mode_t mode) {
  if (componentWalkForced.load()) {
    errno = ENOSYS;
    return -1;
  }
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags);
  how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
  how.resolve = kResolveFlags;
  for (int attempt = 0; attempt < kResolveRetries; ++attempt) {
    const long fd = ::syscall(SYS_openat2, root, relative.c_str(), &how, sizeof how);
    if (fd >= 0) return static_cast<int>(fd);
    if (errno != EINTR && errno != EAGAIN) return -1;
  }
  return -1;
}

// The walk of kernels without openat2: every folder on the way is opened without following a
// link, so a link anywhere stops the walk.
int openByComponentWalk(int root, const std::vector<std::string>& components, int flags,
                        mode_t mode) {
  int folder = root;
  for (std::size_t index = 0; index + 1 < components.size(); ++index) {
    const char* name = components[index].c_str();
    const int next =
        refuseLink(openAtRetrying(folder, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0));
    int error = errno;
    // O_DIRECTORY refuses a link as not a folder; it is reported as the link it is.
    struct stat status {};
    if (next < 0 && error == ENOTDIR &&
        ::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(status.st_mode)) {
      error = ELOOP;
    }
    if (folder != root) ::close(folder);
    if (next < 0) {
      errno = error;
      return -1;
    }
    folder = next;
  }
  const int fd = openAtRetrying(folder, components.back().c_str(), flags, mode);
  const int error = errno;
  if (folder != root) ::close(folder);
  if (fd < 0) {
    errno = error;
    return -1;
  }
  return (flags & O_PATH) ? refuseLink(fd) : fd;
}

}  // namespace

struct RootFolder::Handle {
  int fd = -1;
  explicit Handle(int descriptor) : fd(descriptor) {}
  ~Handle() {
    if (fd >= 0) ::close(fd);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
};

RootFolder::RootFolder(fs::path path, std::shared_ptr<const Handle> handle)
    : path_(std::move(path)), handle_(std::move(handle)) {}

RootFolder RootFolder::open(const fs::path& path) {
  const int fd = openAtRetrying(AT_FDCWD, path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) {
    throw std::system_error(errno, std::generic_category(), "open folder " + path.string());
  }
  return RootFolder(path, std::make_shared<const Handle>(fd));
}

RootFolder RootFolder::openWithoutFollowing(const fs::path& path) {
  // With O_PATH, O_NOFOLLOW alone would open a link itself; O_DIRECTORY makes a link fail.
  const int fd = openAtRetrying(AT_FDCWD, path.c_str(),
                                O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
  if (fd < 0) {
    throw std::system_error(errno, std::generic_category(), "open folder " + path.string());
  }
  return RootFolder(path, std::make_shared<const Handle>(fd));
}

int RootFolder::descriptor() const { return handle_->fd; }

std::uint64_t RootFolder::device() const {
  struct stat status {};
  if (::fstat(handle_->fd, &status) != 0) {
    throw std::system_error(errno, std::generic_category(), "fstat " + path_.string());
  }
  return static_cast<std::uint64_t>(status.st_dev);
}

int RootFolder::openBeneath(const fs::path& relative, int flags, unsigned mode) const {
  std::vector<std::string> components;
  if (!componentsOf(relative, components)) {
    errno = EXDEV;
    return -1;
  }
  // O_NOFOLLOW with O_PATH would hand out a descriptor of the link itself; without it the
  // resolution rules already refuse a link as the last component.
  const int fullFlags = flags | O_CLOEXEC | ((flags & O_PATH) ? 0 : O_NOFOLLOW);
  if (components.empty()) return openAtRetrying(descriptor(), ".", fullFlags, mode);
  std::string joined;
  for (const std::string& component : components) {
    if (!joined.empty()) joined += '/';
    joined += component;
  }
  const int fd = openWithResolveFlags(descriptor(), joined, fullFlags, mode);
  if (fd >= 0 || errno != ENOSYS) return fd;
  return openByComponentWalk(descriptor(), components,
                             fullFlags | ((flags & O_PATH) ? O_NOFOLLOW : 0), mode);
}

int RootFolder::openParentBeneath(const fs::path& relative) const {
  std::vector<std::string> components;
  if (!componentsOf(relative, components)) {
    errno = EXDEV;
    return -1;
  }
  if (components.empty()) {
    errno = EINVAL;
    return -1;
  }
  fs::path parent;
  for (std::size_t index = 0; index + 1 < components.size(); ++index) parent /= components[index];
  return openBeneath(parent, O_PATH | O_DIRECTORY);
}

void RootFolder::setComponentWalkForcedForTesting(bool forced) { componentWalkForced = forced; }

}  // namespace kvn
