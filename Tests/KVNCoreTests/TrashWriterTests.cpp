#include "KVNPlatform/Files/TrashWriter.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <functional>
#include <ostream>
#include <optional>
#include <string>
#include <string_view>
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

// A folder every user may write in, each removing only their own entries, as .Trash must be.
const fs::perms stickyForAll = fs::perms::all | fs::perms::sticky_bit;

std::string ownUID() { return std::to_string(::getuid()); }

// One scene of Trash folders at the top of a volume and of the user's own, and where an entry
// goes among them.
struct TrashCase {
  const char* name;
  // Prepares the scene; `top` is the volume's top folder, `scene` holds it.
  std::function<void(const fs::path& scene, const fs::path& top)> prepare;
  // The user's own Trash ("<top>/data/Trash") lies on the entry's file system.
  bool withHome = false;
  // The entry, relative to the top.
  fs::path entry = "library/item-1";
  // The Trash folder the entry goes to, relative to the scene; none: refused.
  std::optional<fs::path> trashedTo;
};

void PrintTo(const TrashCase& c, std::ostream* out) { *out << c.name; }

// Trashes the case's entry and checks where it went, or that it was left where it was with no
// info file written for it.
void checkTrashCase(const TrashCase& c) {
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
    return;
  }
  try {
    EXPECT_EQ(files.trashItem(entry), TrashMove::flushed);
  } catch (const std::system_error& error) {
    ADD_FAILURE() << "refused: " << error.what();
    return;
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

// Where an entry goes among the Trash folders at the top of its volume and the user's own, and
// which ones are refused, leaving the entry where it was with no info file written for it.
TEST(TrashWriter, ChoosesTheTrashTheStandardAllowsAndRefusesLinks) {
  const std::string uid = ownUID();
  const TrashCase cases[] = {
      {"a sticky .Trash gives .Trash/<uid>",
       [](const fs::path&, const fs::path& top) { makeFolder(top / ".Trash", stickyForAll); },
       false, "library/item-1", fs::path("volume/.Trash") / uid},
      {"a .Trash without the sticky bit gives .Trash-<uid>",
       [](const fs::path&, const fs::path& top) { makeFolder(top / ".Trash", fs::perms::all); },
       false, "library/item-1", "volume/.Trash-" + uid},
      {"a .Trash that is a link gives .Trash-<uid>",
       [&](const fs::path& scene, const fs::path& top) {
         makeFolder(scene / "elsewhere", stickyForAll);
         fs::create_directory_symlink(scene / "elsewhere", top / ".Trash");
       },
       false, "library/item-1", "volume/.Trash-" + uid},
      {"a .Trash/<uid> that is a link gives way to .Trash-<uid>",
       [&](const fs::path& scene, const fs::path& top) {
         makeFolder(top / ".Trash", stickyForAll);
         makeFolder(scene / "elsewhere", fs::perms::owner_all);
         fs::create_directory_symlink(scene / "elsewhere", top / ".Trash" / uid);
       },
       false, "library/item-1", "volume/.Trash-" + uid},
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
  };
  for (const TrashCase& c : cases) {
    SCOPED_TRACE(c.name);
    checkTrashCase(c);
  }
}

// The same for folders of another user, each case reported on its own: only root makes another
// user's folders, so a run of another user reports each case as skipped rather than passed. (A
// user namespace of an unprivileged user maps no user id but its own.)
class TrashWriterOtherUsersFolders : public ::testing::TestWithParam<TrashCase> {};

TEST_P(TrashWriterOtherUsersFolders, AreRefusedOrGiveWay) {
  if (::getuid() != 0) {
    GTEST_SKIP() << "only root makes another user's folders: " << GetParam().name;
  }
  checkTrashCase(GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    TrashWriter, TrashWriterOtherUsersFolders,
    ::testing::Values(
        TrashCase{"a .Trash/<uid> of another user gives way to .Trash-<uid>",
                  [](const fs::path&, const fs::path& top) {
                    makeFolder(top / ".Trash", stickyForAll);
                    makeFolder(top / ".Trash" / ownUID(), fs::perms::owner_all, kAnotherUser);
                  },
                  false, "library/item-1", "volume/.Trash-" + ownUID()},
        TrashCase{"an info folder of another user is refused",
                  [](const fs::path&, const fs::path& top) {
                    makeFolder(top / (".Trash-" + ownUID()) / "files", fs::perms::owner_all);
                    makeFolder(top / (".Trash-" + ownUID()) / "info", fs::perms::owner_all,
                               kAnotherUser);
                  },
                  false, "library/item-1", std::nullopt},
        TrashCase{"the user's Trash as a link to another user's folder is refused",
                  [](const fs::path& scene, const fs::path& top) {
                    makeFolder(scene / "elsewhere", fs::perms::owner_all, kAnotherUser);
                    makeFolder(top / "data", fs::perms::owner_all);
                    fs::create_directory_symlink(scene / "elsewhere", top / "data/Trash");
                  },
                  true, "library/item-1", std::nullopt}),
    [](const ::testing::TestParamInfo<TrashCase>& info) {
      // The case's words, each begun with a capital, as GoogleTest's names allow.
      std::string name;
      bool wordStart = true;
      for (const char c : std::string_view(info.param.name)) {
        if (c == '\'') continue;
        if (!std::isalnum(static_cast<unsigned char>(c))) {
          wordStart = true;
          continue;
        }
        name += wordStart ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        wordStart = false;
      }
      return name;
    });

}  // namespace
}  // namespace kvn
