#include "KVNPlatform/Files/TrashWriter.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <system_error>

#include "KVNPlatform/Files/FileManager.hpp"
#include "KVNPlatform/Files/TrashFolder.hpp"
#include "Support/FileText.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace kvn {
namespace {

namespace fs = std::filesystem;

// The standard file manager, with the top of the entry's volume and the user's data folder
// placed in a temporary folder: a test cannot mount a volume of its own.
class PlacedTrashFileManager : public FileManager {
 public:
  PlacedTrashFileManager(std::optional<TrashFolder> home, fs::path volumeTop)
      : home_(std::move(home)), volumeTop_(std::move(volumeTop)) {}

 protected:
  std::vector<TrashFolder> trashesFor(const fs::path& path) override {
    return TrashWriter::destinationsFor(path, home_, volumeTop_);
  }

 private:
  std::optional<TrashFolder> home_;
  fs::path volumeTop_;
};

// A user id that is not the test's, for folders of another user.
constexpr uid_t kAnotherUser = 54'321;

void makeFolder(const fs::path& path, fs::perms permissions, uid_t owner = ::getuid()) {
  fs::create_directories(path);
  fs::permissions(path, permissions);
  ASSERT_EQ(::lchown(path.c_str(), owner, static_cast<gid_t>(-1)), 0) << path;
}

// Where an entry goes among the Trash folders at the top of its volume and the user's own, and
// which ones are refused, leaving the entry where it was with no info file written for it.
TEST(TrashWriter, ChoosesTheTrashTheStandardAllowsAndRefusesLinksAndOtherUsersFolders) {
  const std::string uid = std::to_string(::getuid());
  const fs::perms sticky = fs::perms::all | fs::perms::sticky_bit;
  struct Case {
    const char* name;
    // Prepares the scene; `top` is the volume's top folder, `scene` holds it.
    std::function<void(const fs::path& scene, const fs::path& top)> prepare;
    // The user's own Trash ("<top>/data/Trash") lies on the entry's file system.
    bool withHome = false;
    // The entry, relative to the top.
    fs::path entry = "library/item-1";
    // The Trash folder the entry goes to, relative to the scene; none: refused.
    std::optional<fs::path> trashedTo;
    // The case makes folders of another user, which only root may.
    bool needsRoot = false;
  };
  const Case cases[] = {
      {"a sticky .Trash gives .Trash/<uid>",
       [&](const fs::path&, const fs::path& top) { makeFolder(top / ".Trash", sticky); }, false,
       "library/item-1", fs::path("volume/.Trash") / uid},
      {"a .Trash without the sticky bit gives .Trash-<uid>",
       [](const fs::path&, const fs::path& top) { makeFolder(top / ".Trash", fs::perms::all); },
       false, "library/item-1", "volume/.Trash-" + uid},
      {"a .Trash that is a link gives .Trash-<uid>",
       [&](const fs::path& scene, const fs::path& top) {
         makeFolder(scene / "elsewhere", sticky);
         fs::create_directory_symlink(scene / "elsewhere", top / ".Trash");
       },
       false, "library/item-1", "volume/.Trash-" + uid},
      {"a .Trash/<uid> that is a link gives way to .Trash-<uid>",
       [&](const fs::path& scene, const fs::path& top) {
         makeFolder(top / ".Trash", sticky);
         makeFolder(scene / "elsewhere", fs::perms::owner_all);
         fs::create_directory_symlink(scene / "elsewhere", top / ".Trash" / uid);
       },
       false, "library/item-1", "volume/.Trash-" + uid},
      {"a .Trash/<uid> of another user gives way to .Trash-<uid>",
       [&](const fs::path&, const fs::path& top) {
         makeFolder(top / ".Trash", sticky);
         makeFolder(top / ".Trash" / uid, fs::perms::owner_all, kAnotherUser);
       },
       false, "library/item-1", "volume/.Trash-" + uid, true},
      {"a linked files folder is refused",
       [&](const fs::path& scene, const fs::path& top) {
         makeFolder(top / (".Trash-" + uid), fs::perms::owner_all);
         makeFolder(scene / "elsewhere", fs::perms::owner_all);
         fs::create_directory_symlink(scene / "elsewhere", top / (".Trash-" + uid) / "files");
       }},
      {"a linked info folder is refused",
       [&](const fs::path& scene, const fs::path& top) {
         makeFolder(top / (".Trash-" + uid) / "files", fs::perms::owner_all);
         makeFolder(scene / "elsewhere", fs::perms::owner_all);
         fs::create_directory_symlink(scene / "elsewhere", top / (".Trash-" + uid) / "info");
       }},
      {"an info folder of another user is refused",
       [&](const fs::path&, const fs::path& top) {
         makeFolder(top / (".Trash-" + uid) / "files", fs::perms::owner_all);
         makeFolder(top / (".Trash-" + uid) / "info", fs::perms::owner_all, kAnotherUser);
       },
       false, "library/item-1", std::nullopt, true},
      {"the user's Trash on the entry's file system",
       [](const fs::path&, const fs::path&) {}, true, "library/item-1", "volume/data/Trash"},
      {"an entry already in the user's Trash goes to the volume's",
       [](const fs::path&, const fs::path& top) {
         makeFolder(top / "data/Trash/files/library", fs::perms::owner_all);
       },
       true, "data/Trash/files/library/item-1", "volume/.Trash-" + uid},
      {"the user's Trash as a link to a folder of the user's",
       [](const fs::path& scene, const fs::path& top) {
         makeFolder(scene / "moved-trash", fs::perms::owner_all);
         makeFolder(top / "data", fs::perms::owner_all);
         fs::create_directory_symlink(scene / "moved-trash", top / "data/Trash");
       },
       true, "library/item-1", "moved-trash"},
      {"the user's Trash as a link to another user's folder is refused",
       [](const fs::path& scene, const fs::path& top) {
         makeFolder(scene / "elsewhere", fs::perms::owner_all, kAnotherUser);
         makeFolder(top / "data", fs::perms::owner_all);
         fs::create_directory_symlink(scene / "elsewhere", top / "data/Trash");
       },
       true, "library/item-1", std::nullopt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && ::getuid() != 0) {
      std::cout << "left out, as only root makes another user's folders: " << c.name << "\n";
      continue;
    }
    test::TemporaryDirectory scene;
    const fs::path top = scene / "volume";
    const fs::path entry = top / c.entry;
    fs::create_directories(entry);
    test::writeText(entry / "metadata.json", "{}");
    c.prepare(scene.path(), top);
    const std::optional<TrashFolder> home =
        c.withHome ? std::optional(TrashFolder::home(top / "data")) : std::nullopt;
    PlacedTrashFileManager files(home, top);

    if (!c.trashedTo) {
      EXPECT_THROW(files.trashItem(entry), std::system_error);
      EXPECT_EQ(test::fileText(entry / "metadata.json"), "{}");
      for (const auto& found : fs::recursive_directory_iterator(scene.path())) {
        EXPECT_NE(found.path().filename(), "item-1.trashinfo") << found.path();
      }
      continue;
    }
    try {
      EXPECT_EQ(files.trashItem(entry), TrashMove::flushed);
    } catch (const std::system_error& error) {
      ADD_FAILURE() << "refused: " << error.what();
      continue;
    }
    EXPECT_FALSE(fs::exists(fs::symlink_status(entry)));
    const TrashFolder trash(scene / *c.trashedTo, top);
    EXPECT_EQ(test::fileText(trash.filesFolder() / "item-1" / "metadata.json"), "{}");
    const auto info = TrashFolder::parseInfo(test::fileText(trash.infoFile("item-1")), top);
    ASSERT_TRUE(info && info->isComplete());
    EXPECT_EQ(info->originalPath, entry);
    // A folder a link led to that the standard does not allow was left alone.
    if (fs::exists(scene / "elsewhere")) EXPECT_TRUE(fs::is_empty(scene / "elsewhere"));
  }
}

}  // namespace
}  // namespace kvn
