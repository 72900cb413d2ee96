#include "KVNCaptureKit/Video/VideoTemporaryFolder.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <system_error>

#include <glib.h>

#include "KVNPlatform/Base/GLibPtr.hpp"

namespace kvn {

namespace {

std::mutex folderMutex;
std::filesystem::path* createdFolder = nullptr;

void removeFolderIfEmpty() {
  // rmdir refuses a folder that still holds entries, so files in use are never lost.
  if (createdFolder) ::rmdir(createdFolder->c_str());
}

// True while the folder made earlier is still ours: a folder (not a link put in its place) of
// this user that nobody else may enter.
bool stillPrivate(const std::filesystem::path& folder) {
  struct stat status {};
  return ::lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
         status.st_uid == ::geteuid() && (status.st_mode & 0777) == 0700;
}

}  // namespace

std::filesystem::path VideoTemporaryFolder::path() {
  const std::lock_guard lock(folderMutex);
  // A cleaner of the system temporary folder may have removed a folder left unused for days; a
  // new one is made then.
  if (createdFolder && stillPrivate(*createdFolder)) return *createdFolder;
  std::string pattern = (std::filesystem::temp_directory_path() / "kvn-video-XXXXXX").string();
  if (g_mkdtemp_full(pattern.data(), 0700) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  if (createdFolder) {
    *createdFolder = pattern;
  } else {
    createdFolder = new std::filesystem::path(pattern);
    std::atexit(removeFolderIfEmpty);
  }
  return *createdFolder;
}

std::string VideoTemporaryFolder::makeName(std::string_view prefix, std::string_view suffix) {
  const GCharPtr uuid(g_uuid_string_random());
  std::string name(prefix);
  for (const char* c = uuid.get(); *c; ++c) name += static_cast<char>(g_ascii_toupper(*c));
  name += suffix;
  return name;
}

}  // namespace kvn
