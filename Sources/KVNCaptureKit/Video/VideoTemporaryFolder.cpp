#include "KVNCaptureKit/Video/VideoTemporaryFolder.hpp"

#include <cerrno>
#include <string>
#include <system_error>

#include <glib.h>
#include <unistd.h>

#include "KVNPlatform/Base/GLibPtr.hpp"

namespace kvn {

namespace {

std::filesystem::path makeFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "kvn-video-XXXXXX").string();
  // g_mkdtemp creates the folder with the permissions 0700.
  if (g_mkdtemp(pattern.data()) == nullptr) throw std::system_error(errno, std::generic_category());
  return pattern;
}

// The folder of this process; removed as the process ends when nothing was left in it.
struct Folder {
  std::filesystem::path path = makeFolder();
  ~Folder() { ::rmdir(path.c_str()); }
};

}  // namespace

const std::filesystem::path& VideoTemporaryFolder::path() {
  static const Folder folder;
  return folder.path;
}

std::filesystem::path VideoTemporaryFolder::makeName(std::string_view prefix,
                                                     std::string_view suffix) {
  const GCharPtr uuid(g_uuid_string_random());
  std::string name(prefix);
  for (const char* c = uuid.get(); *c != '\0'; ++c) name += g_ascii_toupper(*c);
  name += suffix;
  return path() / name;
}

}  // namespace kvn
