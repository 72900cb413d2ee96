/*
 * Lists a folder's names through a duplicate descriptor, opening the folder first when given a
 * path, and returns failures in the result.
 */
#include "KVNPlatform/Files/FolderListing.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace kvn {

FolderListing FolderListing::of(int folder, std::int64_t budget, const std::stop_token& stop) {
  FolderListing listing;
  const int duplicate = ::dup(folder);
  if (duplicate < 0) {
    listing.error = errno;
    return listing;
  }
  // On success the stream owns the duplicate, and closedir releases it.
  DIR* directory = ::fdopendir(duplicate);
  if (directory == nullptr) {
    listing.error = errno;
    ::close(duplicate);
    return listing;
  }
  // A duplicate shares its offset with the original, which an earlier listing may have moved.
  ::rewinddir(directory);
  while (true) {
    // readdir returns null both at the end and on failure; only a failure sets errno.
    errno = 0;
    const dirent* entry = ::readdir(directory);
    if (entry == nullptr) {
      listing.error = errno;
      break;
    }
    const std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    // Tested once a further name is in hand: with a budget of 2, two names end complete, three do
    // not.
    if (stop.stop_requested() || static_cast<std::int64_t>(listing.names.size()) >= budget) {
      listing.complete = false;
      break;
    }
    listing.names.emplace_back(name);
  }
  ::closedir(directory);
  return listing;
}

FolderListing FolderListing::of(const std::filesystem::path& folder, std::int64_t budget,
                                const std::stop_token& stop) {
  int descriptor;
  do {
    descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  } while (descriptor < 0 && errno == EINTR);
  // complete stays true on failure, so callers must check error as well.
  if (descriptor < 0) return FolderListing{.complete = true, .error = errno};
  FolderListing listing = of(descriptor, budget, stop);
  ::close(descriptor);
  return listing;
}

}  // namespace kvn
