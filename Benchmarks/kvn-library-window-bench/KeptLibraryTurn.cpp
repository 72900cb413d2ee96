/*
 * Takes an exclusive lock on a file in the constructor, and closing the descriptor in the
 * destructor releases it.
 */
#include "KeptLibraryTurn.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

namespace kvn::bench {

KeptLibraryTurn::KeptLibraryTurn(const std::filesystem::path& lockFile) {
  std::filesystem::create_directories(lockFile.parent_path());
  // Close-on-exec keeps a program started from this run from inheriting the lock.
  descriptor_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (descriptor_ < 0) throw std::runtime_error("cannot open " + lockFile.string());
  // Tried without blocking first, so that the message appears only when the lock is not had at
  // once.
  if (::flock(descriptor_, LOCK_EX | LOCK_NB) == 0) return;
  fmt::print(stderr, "waiting for another run on {}\n", lockFile.string());
  while (::flock(descriptor_, LOCK_EX) != 0) {
    if (errno != EINTR) throw std::runtime_error("cannot lock " + lockFile.string());
  }
}

KeptLibraryTurn::~KeptLibraryTurn() {
  if (descriptor_ >= 0) ::close(descriptor_);
}

}  // namespace kvn::bench
