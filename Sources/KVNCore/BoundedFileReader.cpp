#include "KVNCore/BoundedFileReader.hpp"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kvn::BoundedFileReader {

namespace {

// The most bytes asked of one read call; a record is usually read in one or two calls, and a
// large limit never turns into one huge allocation ahead of the data.
constexpr std::size_t readChunkSize = 64 * 1024;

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

}  // namespace

std::vector<std::uint8_t> read(const std::filesystem::path& path, std::int64_t maximumBytes) {
  // The read target is the limit plus one, so the largest value has no usable target.
  if (maximumBytes < 0 || maximumBytes == std::numeric_limits<std::int64_t>::max()) {
    throw BoundedFileReaderError::maximumBytesExceeded(maximumBytes);
  }

  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throwErrno(errno, path);
  OwnedDescriptor descriptor(fd);

  struct stat status {};
  if (::fstat(descriptor.get(), &status) != 0) throwErrno(errno, path);
  if (!S_ISREG(status.st_mode)) throw BoundedFileReaderError::notRegularFile();

  // The size fstat reports is not trusted: the limit is enforced by counting, so a file that
  // grows during the read is still cut off at limit + 1 bytes.
  const auto limit = static_cast<std::uint64_t>(maximumBytes);
  const std::uint64_t target = limit + 1;
  std::vector<std::uint8_t> bytes;
  while (bytes.size() <= limit) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(target - bytes.size(), readChunkSize));
    const std::size_t oldSize = bytes.size();
    bytes.resize(oldSize + want);
    const ssize_t count = ::read(descriptor.get(), bytes.data() + oldSize, want);
    if (count < 0) {
      const int error = errno;
      bytes.resize(oldSize);
      if (error == EINTR) continue;
      throwErrno(error, path);
    }
    bytes.resize(oldSize + static_cast<std::size_t>(count));
    if (count == 0) break;
  }
  if (bytes.size() > limit) throw BoundedFileReaderError::maximumBytesExceeded(maximumBytes);
  return bytes;
}

}  // namespace kvn::BoundedFileReader
