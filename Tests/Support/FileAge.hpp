#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

namespace kvn::test {

// Sets an entry's modification time to `age` before now, without following a link, so that a
// test can make a file look left over from long ago.
inline void makeOlder(const std::filesystem::path& path, std::chrono::seconds age) {
  const auto when = std::chrono::system_clock::now() - age;
  const auto seconds = std::chrono::time_point_cast<std::chrono::seconds>(when);
  struct timespec times[2];
  times[0].tv_sec = seconds.time_since_epoch().count();
  times[0].tv_nsec = 0;
  times[1] = times[0];
  ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

}  // namespace kvn::test
