#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>

#include <chrono>
#include <fstream>
#include <stop_token>
#include <vector>

#include "KVNCaptureKit/Video/VideoTemporaryFolder.hpp"
#include "KVNPlatform/Files/FolderListing.hpp"
#include "Support/FileAge.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace kvn {
namespace {

TEST(VideoTemporaryFolder, IsOnePrivateFolderOfThisProcessUnderTheSystemTemporaryFolder) {
  const auto folder = VideoTemporaryFolder::path();
  EXPECT_EQ(VideoTemporaryFolder::path(), folder);
  EXPECT_EQ(folder.parent_path(), std::filesystem::temp_directory_path());
  struct stat status {};
  ASSERT_EQ(::lstat(folder.c_str(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  EXPECT_EQ(status.st_uid, ::getuid());
}

TEST(VideoTemporaryFolder, NamesCarryANewUpperCaseUUIDBetweenPrefixAndSuffix) {
  const std::regex form(
      "kvn-scroll-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\.mp4");
  const std::string first = VideoTemporaryFolder::makeName("kvn-scroll-", ".mp4");
  const std::string second = VideoTemporaryFolder::makeName("kvn-scroll-", ".mp4");
  EXPECT_TRUE(std::regex_match(first, form)) << first;
  EXPECT_TRUE(std::regex_match(second, form)) << second;
  EXPECT_NE(first, second);
}

}  // namespace
}  // namespace kvn

namespace kvn {
namespace {

TEST(VideoTemporaryFolder, AFolderRemovedByATemporaryFolderCleanerIsMadeAgain) {
  const auto first = VideoTemporaryFolder::path();
  std::filesystem::remove_all(first);
  const auto second = VideoTemporaryFolder::path();
  struct stat status {};
  ASSERT_EQ(::lstat(second.c_str(), &status), 0);
  EXPECT_TRUE(S_ISDIR(status.st_mode));
  EXPECT_EQ(status.st_mode & 0777, 0700u);
}

}  // namespace
}  // namespace kvn

namespace kvn {
namespace {

namespace fs = std::filesystem;

// What a crashed run leaves in the system temporary folder, beside what others keep there: the
// sweep removes only the stale files the video road names, in this user's private folders of
// its name, and those folders once empty; it follows no link.
TEST(VideoTemporaryFolder, TheSweepRemovesOnlyOurStaleLeftoversAndFollowsNoLink) {
  using namespace std::chrono_literals;
  test::TemporaryDirectory parent;
  test::TemporaryDirectory elsewhere;
  const std::string uuid = "0F8E3A52-9C1B-4D7E-A6B4-3E2F1D0C9B8A";
  const fs::path linkTarget = elsewhere / ("kvn-scroll-" + uuid + ".mp4");
  std::ofstream(linkTarget) << "another folder's file";

  enum class Kind { folder, file, link };
  struct Entry {
    std::string path;  // relative to the parent
    Kind kind;
    bool old;
    bool kept;
    fs::perms folderMode = fs::perms::owner_all;
  };
  const std::vector<Entry> entries = {
      // A stale folder of ours holding only our stale files goes entirely.
      {"kvn-video-Ab12Cd", Kind::folder, true, false},
      {"kvn-video-Ab12Cd/kvn-scroll-" + uuid + ".mp4", Kind::file, true, false},
      {"kvn-video-Ab12Cd/kvn-video-input-" + uuid + ".mp4", Kind::file, true, false},
      {"kvn-video-Ab12Cd/.tmp-kvn-gif-" + uuid + ".gif", Kind::file, true, false},
      // A stale folder keeps a recent file of ours, another program's file and a link, and so
      // stays itself.
      {"kvn-video-Ef34Gh", Kind::folder, true, true},
      {"kvn-video-Ef34Gh/kvn-video-input-" + uuid + ".mp4", Kind::file, true, false},
      {"kvn-video-Ef34Gh/kvn-scroll-" + uuid + "-2.mp4", Kind::file, true, true},
      {"kvn-video-Ef34Gh/.tmp-kvn-gif-" + uuid + ".gif", Kind::file, false, true},
      {"kvn-video-Ef34Gh/notes.txt", Kind::file, true, true},
      {"kvn-video-Ef34Gh/kvn-scroll-" + uuid + ".mp4", Kind::link, true, true},
      // A folder changed within the age is in use.
      {"kvn-video-Ij56Kl", Kind::folder, false, true},
      {"kvn-video-Ij56Kl/kvn-scroll-" + uuid + ".mp4", Kind::file, true, true},
      // A folder others may enter is not one mkdtemp made for us.
      {"kvn-video-Mn78Op", Kind::folder, true, true, fs::perms::owner_all | fs::perms::group_read |
                                                        fs::perms::group_exec},
      {"kvn-video-Mn78Op/kvn-scroll-" + uuid + ".mp4", Kind::file, true, true},
      // Names that are not ours.
      {"kvn-video-Qr90", Kind::folder, true, true},
      {"kvn-video-Qr90/kvn-scroll-" + uuid + ".mp4", Kind::file, true, true},
      {"other-Ab12Cd", Kind::folder, true, true},
      {"other-Ab12Cd/kvn-scroll-" + uuid + ".mp4", Kind::file, true, true},
      {"kvn-scroll-" + uuid + ".mp4", Kind::file, true, true},
      // A link in place of a folder is never followed.
      {"kvn-video-St12Uv", Kind::link, true, true},
  };
  for (const Entry& entry : entries) {
    const fs::path path = parent / entry.path;
    switch (entry.kind) {
      case Kind::folder: fs::create_directory(path); break;
      case Kind::file: std::ofstream(path) << "left over"; break;
      case Kind::link:
        fs::create_symlink(entry.path.find('/') == std::string::npos ? elsewhere.path() : linkTarget,
                           path);
        break;
    }
  }
  // Folders last, since every file made in a folder changes its time.
  for (auto it = entries.rbegin(); it != entries.rend(); ++it) {
    const fs::path path = parent / it->path;
    if (it->kind == Kind::folder) fs::permissions(path, it->folderMode);
    test::makeOlder(path, it->old ? 25h : 1h);
  }

  VideoTemporaryFolder::sweepLeftovers(parent.path(), 24h);

  for (const Entry& entry : entries) {
    EXPECT_EQ(fs::exists(fs::symlink_status(parent / entry.path)), entry.kept) << entry.path;
  }
  EXPECT_TRUE(fs::exists(linkTarget));
  // The folder of this process is never swept, however old it looks.
  const fs::path own = VideoTemporaryFolder::path();
  test::makeOlder(own, 25h);
  VideoTemporaryFolder::sweepLeftovers(own.parent_path(), 24h);
  EXPECT_TRUE(fs::is_directory(own));
}

// The sweep runs on the start-up worker: quitting ends it at its next entry, and it reads no
// more entries in all than its budget, however many the folders hold.
TEST(VideoTemporaryFolder, AQuitAndTheBudgetEndTheSweep) {
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    bool quit;
    std::int64_t budget;
    bool removed;
  };
  const Case cases[] = {
      {"a whole sweep", false, FolderListing::sweepBudget, true},
      {"quitting", true, FolderListing::sweepBudget, false},
      // The leftover folder's own entry is read, none of the entries in it.
      {"a budget of one entry", false, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TemporaryDirectory parent;
    const fs::path folder = parent / "kvn-video-Ab12Cd";
    fs::create_directory(folder);
    fs::permissions(folder, fs::perms::owner_all);
    const fs::path file = folder / "kvn-scroll-0F8E3A52-9C1B-4D7E-A6B4-3E2F1D0C9B8A.mp4";
    std::ofstream(file) << "left over";
    test::makeOlder(file, 25h);
    test::makeOlder(folder, 25h);
    std::stop_source quit;
    if (c.quit) quit.request_stop();

    VideoTemporaryFolder::sweepLeftovers(parent.path(), 24h, quit.get_token(), c.budget);

    EXPECT_EQ(fs::exists(file), !c.removed);
    EXPECT_EQ(fs::exists(folder), !c.removed);
  }
}

}  // namespace
}  // namespace kvn
