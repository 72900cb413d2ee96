#include "KVNPlatform/Base/SmallRegularFile.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace kvn {

std::optional<std::string> readSmallRegularFile(const std::filesystem::path& file,
                                                std::size_t maximumBytes) {
  const int descriptor = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) return std::nullopt;
  std::string content;
  struct stat status {};
  bool readable = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
  std::array<char, 1024> buffer{};
  while (readable && content.size() <= maximumBytes) {
    const ssize_t count = ::read(descriptor, buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) readable = false;
    if (count <= 0) break;
    content.append(buffer.data(), static_cast<std::size_t>(count));
  }
  ::close(descriptor);
  if (!readable || content.size() > maximumBytes) return std::nullopt;
  return content;
}

}  // namespace kvn
