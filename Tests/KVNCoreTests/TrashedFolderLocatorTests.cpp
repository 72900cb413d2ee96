#include "KVNCore/Storage/TrashedFolderLocator.hpp"
#include "KVNPlatform/Files/TrashFolder.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include <glib.h>

#include "KVNPlatform/Base/GLibPtr.hpp"
#include "KVNPlatform/Files/FileManager.hpp"
#include "Support/DesktopTrash.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace kvn {
namespace {

namespace fs = std::filesystem;
using Folder = TrashedFolderLocator::Folder;

// The folder at `path` as a bookmark knows it.
Folder identityOf(const fs::path& path) {
  struct stat status {};
  EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
  return Folder{.path = path,
                .device = static_cast<std::uint64_t>(status.st_dev),
                .inode = static_cast<std::uint64_t>(status.st_ino)};
}

// The Path value of an info file as the Trash writes it: percent-encoded, "/" kept.
std::string escapedPath(const fs::path& path) {
  const GCharPtr escaped(g_uri_escape_string(path.c_str(), "/", FALSE));
  return escaped.get();
}

void writeInfo(const fs::path& trash, const std::string& entryName, const std::string& pathValue) {
  fs::create_directories(trash / "info");
  std::ofstream(trash / "info" / (entryName + ".trashinfo"))
      << "[Trash Info]\nPath=" << pathValue << "\nDeletionDate=2026-12-01T10:00:00\n";
}

// A user data folder with its Trash, and a library folder with a name that needs escaping.
struct TrashScene {
  test::TemporaryDirectory temporary;
  fs::path dataFolder = temporary / "data";
  fs::path trash = dataFolder / "Trash";
  fs::path library = temporary / "Documents" / "私の ライブラリ" / "MyLibrary.library";
  Folder known;

  TrashScene() {
    fs::create_directories(library / "items");
    fs::create_directories(trash / "files");
    fs::create_directories(trash / "info");
    known = identityOf(library);
  }

  // Moves the library into the Trash's files folder under `name`, as a move to the Trash does.
  fs::path trashLibraryAs(const std::string& name) {
    const fs::path entry = trash / "files" / name;
    fs::rename(library, entry);
    return entry;
  }
};

TEST(TrashedFolderLocator, FindsTheTrashedFolderThroughItsInfoFileOrItsNumbers) {
  struct Case {
    const char* name;
    // Trashes the library (or not) and says where it should be found; none: nowhere.
    std::function<std::optional<fs::path>(TrashScene&)> setUp;
  };
  const Case cases[] = {
      {"info file naming the old path",
       [](TrashScene& s) -> std::optional<fs::path> {
         const fs::path entry = s.trashLibraryAs("MyLibrary.library");
         writeInfo(s.trash, "MyLibrary.library", escapedPath(s.known.path));
         return entry;
       }},
      {"a second trashed folder of the same name, renamed by the Trash",
       [](TrashScene& s) -> std::optional<fs::path> {
         // An older library of that path, trashed before, is another folder.
         fs::create_directories(s.trash / "files" / "MyLibrary.library");
         writeInfo(s.trash, "MyLibrary.library", escapedPath(s.known.path));
         const fs::path entry = s.trashLibraryAs("MyLibrary.2.library");
         writeInfo(s.trash, "MyLibrary.2.library", escapedPath(s.known.path));
         return entry;
       }},
      {"no info file: found by its numbers",
       [](TrashScene& s) -> std::optional<fs::path> {
         return s.trashLibraryAs("Renamed");
       }},
      {"info file naming another path: found by its numbers",
       [](TrashScene& s) -> std::optional<fs::path> {
         const fs::path entry = s.trashLibraryAs("MyLibrary.library");
         writeInfo(s.trash, "MyLibrary.library", "/somewhere/else");
         return entry;
       }},
      {"deleted for good, an older folder of its path in the Trash",
       [](TrashScene& s) -> std::optional<fs::path> {
         // Made while the library still exists, so that it cannot take over its inode number.
         fs::create_directories(s.trash / "files" / "MyLibrary.library");
         writeInfo(s.trash, "MyLibrary.library", escapedPath(s.known.path));
         fs::remove_all(s.library);
         return std::nullopt;
       }},
      {"a link in the Trash to the folder elsewhere",
       [](TrashScene& s) -> std::optional<fs::path> {
         const fs::path moved = s.temporary / "Moved.library";
         fs::rename(s.library, moved);
         fs::create_directory_symlink(moved, s.trash / "files" / "MyLibrary.library");
         writeInfo(s.trash, "MyLibrary.library", escapedPath(s.known.path));
         return std::nullopt;
       }},
      {"no Trash at all",
       [](TrashScene& s) -> std::optional<fs::path> {
         fs::rename(s.library, s.temporary / "Moved.library");
         fs::remove_all(s.trash);
         return std::nullopt;
       }},
      {"a volume's Trash with a relative path",
       [](TrashScene& s) -> std::optional<fs::path> {
         // The library's volume has its top at the temporary folder.
         const fs::path volumeTrash =
             s.temporary / (".Trash-" + std::to_string(::getuid()));
         fs::create_directories(volumeTrash / "files");
         const fs::path entry = volumeTrash / "files" / "MyLibrary.library";
         fs::rename(s.library, entry);
         writeInfo(volumeTrash, "MyLibrary.library",
                   escapedPath(fs::relative(s.known.path, s.temporary.path())));
         return entry;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TrashScene scene;
    const std::optional<fs::path> expected = c.setUp(scene);
    EXPECT_EQ(TrashedFolderLocator::find(scene.known, scene.dataFolder), expected);
  }
}

TEST(TrashedFolderLocator, AStopRequestEndsTheWalkWithNothing) {
  TrashScene scene;
  scene.trashLibraryAs("Renamed");
  std::stop_source stop;
  stop.request_stop();
  EXPECT_EQ(TrashedFolderLocator::find(scene.known, scene.dataFolder, stop.get_token()),
            std::nullopt);
  EXPECT_EQ(TrashedFolderLocator::find(scene.known, scene.dataFolder),
            scene.trash / "files" / "Renamed");
}

// The desktop's own move to the Trash (GIO, into the test program's private data folder) is
// found again.
TEST(TrashedFolderLocator, FindsAFolderTheDesktopMovedToTheTrash) {
  test::TemporaryDirectory temporary;
  const fs::path library = temporary / "MyLibrary.library";
  fs::create_directories(library / "items");
  const Folder known = identityOf(library);
  test::moveToTrashAsTheDesktopDoes(library);
  ASSERT_FALSE(fs::exists(library));
  const fs::path dataFolder = g_get_user_data_dir();
  const std::optional<fs::path> found = TrashedFolderLocator::find(known, dataFolder);
  ASSERT_TRUE(found.has_value());
  EXPECT_TRUE(fs::is_directory(*found / "items"));
  // It was recognised by its info file, which names the old path.
  const fs::path info = dataFolder / "Trash" / "info" / (found->filename().string() + ".trashinfo");
  std::ifstream stream(info);
  const std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  const std::optional<TrashFolder::Info> parsed = TrashFolder::parseInfo(text, dataFolder);
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->originalPath, library);
  fs::remove_all(*found);
  fs::remove(info);
}

// The info file's path counts whether or not the rest is complete: other programs write dates of
// other forms. Only a move's own info file, whole, is complete.
TEST(TrashedFolderLocator, ReadsThePathOfAnInfoFile) {
  struct Case {
    const char* name;
    std::string text;
    std::optional<fs::path> expected;
    bool complete = false;
  };
  const Case cases[] = {
      {"absolute and escaped", "[Trash Info]\nPath=/home/a/My%20Library/%E7%A7%81\n",
       fs::path("/home/a/My Library/私")},
      {"relative to the top folder", "[Trash Info]\nDeletionDate=2026-01-01T00:00:00\nPath=x/y\n",
       fs::path("/media/disk/x/y"), true},
      {"a date of another form", "[Trash Info]\nPath=/a/b\nDeletionDate=2026-01-01\n",
       fs::path("/a/b")},
      {"cut in its date", "[Trash Info]\nPath=/a/b\nDeletionDate=2026-01-01T00:0",
       fs::path("/a/b")},
      {"Windows line ends", "[Trash Info]\r\nPath=/a/b\r\n", fs::path("/a/b")},
      {"in another group only", "[Other]\nPath=/a/b\n[Trash Info]\nDeletionDate=x\n",
       std::nullopt},
      {"no group", "Path=/a/b\n", std::nullopt},
      {"empty path", "[Trash Info]\nPath=\n", std::nullopt},
      {"an escape that decodes to a NUL", "[Trash Info]\nPath=/a%00b\n", std::nullopt},
      {"empty text", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<TrashFolder::Info> info = TrashFolder::parseInfo(c.text, "/media/disk");
    EXPECT_EQ(info ? std::optional<fs::path>(info->originalPath) : std::nullopt, c.expected);
    EXPECT_EQ(info && info->isComplete(), c.complete);
  }
}

}  // namespace
}  // namespace kvn
