#include "KVNCore/Storage/RealHomeDirectory.hpp"

#include <pwd.h>
#include <unistd.h>

#include <vector>

#include <glib.h>

namespace kvn::RealHomeDirectory {

namespace {

// The buffer for the user database entry when the system gives no size hint; entries are far
// smaller than this.
constexpr long fallbackEntryBufferSize = 16384;

}  // namespace

std::string path() {
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  if (size <= 0) size = fallbackEntryBufferSize;
  std::vector<char> buffer(static_cast<std::size_t>(size));
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] != '\0') {
    return found->pw_dir;
  }
  return g_get_home_dir();
}

std::filesystem::path url() { return std::filesystem::path(path()); }

}  // namespace kvn::RealHomeDirectory
