#include "KVNPlatform/Files/BoundedFileReader.hpp"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvn::BoundedFileReader {

namespace {

// The most bytes added to the buffer for each read after the first, for a file that holds
// more than fstat reported: a large limit never turns into one huge allocation ahead of the
// data.
constexpr std::size_t readChunkSize = 64 * 1024;

// The most bytes the first read asks for on the word of fstat: twice the largest record limit
// of the library, so every record is read in one call, while a sparse or misreporting file
// with a huge limit cannot make the reader reserve more than this ahead of the data.
constexpr std::uint64_t largestSizedFirstRead = 16 * 1024 * 1024;

[[noreturn]] void throwErrno(int code, const std::filesystem::path& path) {
  throw std::system_error(code, std::generic_category(), "read " + path.string());
}

// Owns the descriptor from the open on and closes it on every exit; a failed close is ignored,
// since the bytes are already read or the read has already failed.
class OwnedDescriptor {
 public:
  explicit OwnedDescriptor(int fd) : fd_(fd) {}
  ~OwnedDescriptor() { ::close(fd_); }
  OwnedDescriptor(const OwnedDescriptor&) = delete;
  OwnedDescriptor& operator=(const OwnedDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

void requireUsableLimit(std::int64_t maximumBytes) {
  // The read target is the limit plus one, so the largest value has no usable target.
  if (maximumBytes < 0 || maximumBytes == std::numeric_limits<std::int64_t>::max()) {
    throw BoundedFileReaderError::maximumBytesExceeded(maximumBytes);
  }
}

std::vector<std::uint8_t> readOpenFile(const OwnedDescriptor& descriptor,
                                       const std::filesystem::path& path,
                                       std::int64_t maximumBytes) {
  struct stat status {};
  if (::fstat(descriptor.get(), &status) != 0) throwErrno(errno, path);
  if (!S_ISREG(status.st_mode)) throw BoundedFileReaderError::notRegularFile();

  // The size fstat reports only sizes the first read: one read of that size plus one byte
  // finds the end of an unchanged file without zero-filling a whole chunk ahead of it. It is
  // not trusted otherwise: the limit is enforced by counting, so a file that grows during the
  // read (or reports less than it holds) is still cut off at limit + 1 bytes.
  const auto limit = static_cast<std::uint64_t>(maximumBytes);
  const std::uint64_t target = limit + 1;
  const std::uint64_t reportedSize =
      status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
  std::vector<std::uint8_t> bytes(
      static_cast<std::size_t>(std::min({reportedSize + 1, target, largestSizedFirstRead})));
  std::size_t filled = 0;
  while (filled <= limit) {
    if (filled == bytes.size()) {
      bytes.resize(filled + static_cast<std::size_t>(
                                std::min<std::uint64_t>(target - filled, readChunkSize)));
    }
    const ssize_t count = ::read(descriptor.get(), bytes.data() + filled, bytes.size() - filled);
    if (count < 0) {
      if (errno == EINTR) continue;
      throwErrno(errno, path);
    }
    if (count == 0) break;
    filled += static_cast<std::size_t>(count);
  }
  bytes.resize(filled);
  if (bytes.size() > limit) throw BoundedFileReaderError::maximumBytesExceeded(maximumBytes);
  return bytes;
}

}  // namespace

std::vector<std::uint8_t> read(const std::filesystem::path& path, std::int64_t maximumBytes) {
  requireUsableLimit(maximumBytes);
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throwErrno(errno, path);
  const OwnedDescriptor descriptor(fd);
  return readOpenFile(descriptor, path, maximumBytes);
}

std::vector<std::uint8_t> read(const RootFolder& root, const std::filesystem::path& relative,
                               std::int64_t maximumBytes) {
  requireUsableLimit(maximumBytes);
  const int fd = root.openBeneath(relative, O_RDONLY | O_NONBLOCK);
  if (fd < 0) throwErrno(errno, root.pathOf(relative));
  const OwnedDescriptor descriptor(fd);
  return readOpenFile(descriptor, root.pathOf(relative), maximumBytes);
}

}  // namespace kvn::BoundedFileReader
