#include "KVNCaptureKit/Video/VideoTemporaryFolder.hpp"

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

}  // namespace

std::filesystem::path VideoTemporaryFolder::path() {
  const std::lock_guard lock(folderMutex);
  if (createdFolder) return *createdFolder;
  std::string pattern = (std::filesystem::temp_directory_path() / "kvn-video-XXXXXX").string();
  if (g_mkdtemp_full(pattern.data(), 0700) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  createdFolder = new std::filesystem::path(pattern);
  std::atexit(removeFolderIfEmpty);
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
