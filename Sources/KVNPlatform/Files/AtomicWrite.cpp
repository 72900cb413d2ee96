/*
 * Replaces a file through a temporary sibling, carrying the first failure in one std::error_code
 * that makes the later steps skip themselves.
 */
#include "KVNPlatform/Files/AtomicWrite.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <glib.h>

namespace kvn {

std::string makeUUIDString() {
  gchar* text = g_uuid_string_random();
  std::string result(text);
  g_free(text);
  return result;
}

namespace {

std::error_code lastError() { return {errno, std::generic_category()}; }

// One write may take only part of the bytes: if 4096 of 10000 go out, the next starts at offset
// 4096 with 5904 left.
std::error_code writeAll(int fd, std::span<const std::byte> bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return lastError();
    }
    done += static_cast<size_t>(n);
  }
  return {};
}

void syncFolder(const std::filesystem::path& folder) {
  int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
}

}  // namespace

std::error_code writeFileAtomically(const std::filesystem::path& target,
                                    std::span<const std::byte> bytes, unsigned mode) {
  const auto folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  const auto temporary = folder / (".tmp-" + makeUUIDString());
  // O_EXCL fails on an existing entry of that name, before the cleanup below could unlink it.
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0) return lastError();
  std::error_code error = writeAll(fd, bytes);
  if (!error && ::fsync(fd) != 0) error = lastError();
  // Closes even after an error, so the descriptor never leaks, but keeps the earlier error.
  if (::close(fd) != 0 && !error) error = lastError();
  if (!error && ::rename(temporary.c_str(), target.c_str()) != 0) error = lastError();
  if (error) {
    ::unlink(temporary.c_str());
    return error;
  }
  // The new content is already in place, so a failed folder flush is not reported.
  syncFolder(folder);
  return {};
}

}  // namespace kvn
