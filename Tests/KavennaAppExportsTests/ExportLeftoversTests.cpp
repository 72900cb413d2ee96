#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "KVNPlatform/Files/FolderListing.hpp"
#include "KVNPlatform/Files/RootFolder.hpp"
#include "KavennaApp/Exports/ExportLeftovers.hpp"
#include "Support/FileAge.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/WatchedRemovals.hpp"

namespace kvn {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The folders the exports wrote into hold the user's files beside what a stopped export left:
// only the exports' own hidden temporary files older than the age go, and no link is followed.
TEST(ExportLeftovers, OnlyStaleTemporaryFilesOfTheExportsGoFromTheRememberedFolders) {
  test::TemporaryDirectory root;
  const fs::path pictures = root / "pictures";
  const fs::path videos = root / "videos";
  const fs::path elsewhere = root / "elsewhere";
  const fs::path linkedFolder = root / "linked";
  for (const fs::path& folder : {pictures, videos, elsewhere}) fs::create_directory(folder);
  fs::create_directory_symlink(elsewhere, linkedFolder);
  const std::string ours = ".tmp-0F8E3A52-9C1B-4D7E-A6B4-3E2F1D0C9B8A";
  const std::string alsoOurs = ".tmp-7C6D5E4F-3A2B-4C1D-8E9F-0A1B2C3D4E5F";

  enum class Kind { file, folder, link };
  struct Entry {
    fs::path path;
    Kind kind;
    bool old;
    bool kept;
  };
  const std::vector<Entry> entries = {
      {pictures / ours, Kind::file, true, false},
      {videos / alsoOurs, Kind::file, true, false},
      // Written within the age: an export of a running copy may still be filling it.
      {pictures / alsoOurs, Kind::file, false, true},
      // Other programs' names, and the user's own files.
      {pictures / ".tmp-0f8e3a52-9c1b-4d7e-a6b4-3e2f1d0c9b8a", Kind::file, true, true},
      {pictures / ".tmp-download", Kind::file, true, true},
      {pictures / (ours + ".png"), Kind::file, true, true},
      {pictures / "holiday.png", Kind::file, true, true},
      // Our name on what is not a regular file, and on a link to another folder's file.
      {videos / ours, Kind::folder, true, true},
      {elsewhere / ours, Kind::file, true, true},
      {pictures / ".tmp-11111111-2222-4333-8444-555555555555", Kind::link, true, true},
  };
  for (const Entry& entry : entries) {
    switch (entry.kind) {
      case Kind::file: std::ofstream(entry.path) << "content"; break;
      case Kind::folder: fs::create_directory(entry.path); break;
      case Kind::link: fs::create_symlink(elsewhere / ours, entry.path); break;
    }
    test::makeOlder(entry.path, entry.old ? 25h : 1h);
  }

  // A remembered folder that has gone, or that is now a link, is passed over.
  const ExportLeftovers::Outcome outcome = ExportLeftovers::sweep(
      {root / "gone", linkedFolder, pictures, videos}, 24h, FileManager::standard());
  EXPECT_EQ(outcome.removed, 2);
  EXPECT_FALSE(outcome.endedEarly);

  for (const Entry& entry : entries) {
    EXPECT_EQ(fs::exists(fs::symlink_status(entry.path)), entry.kept) << entry.path;
  }
}

// A remembered folder holding `count` stale temporary files of the exports.
std::vector<fs::path> makeStaleLeftovers(const fs::path& folder, int count) {
  fs::create_directories(folder);
  std::vector<fs::path> files;
  for (int index = 0; index < count; ++index) {
    const fs::path file =
        folder / fmt::format(".tmp-0F8E3A52-9C1B-4D7E-A6B4-{:012X}", static_cast<unsigned>(index));
    std::ofstream(file) << "left over";
    test::makeOlder(file, 25h);
    files.push_back(file);
  }
  return files;
}

int countExisting(const std::vector<fs::path>& files) {
  int count = 0;
  for (const fs::path& file : files) count += fs::exists(fs::symlink_status(file)) ? 1 : 0;
  return count;
}

// Each remembered folder is opened once, without following a link: a folder replaced by a link
// while the sweep runs (while it removes in the folder before, or right after a look at the
// folder's kind) is not followed, and what the link leads to stays.
TEST(ExportLeftovers, AFolderSwappedForALinkDuringTheSweepIsNotFollowed) {
  test::TemporaryDirectory root;
  const std::vector<fs::path> first = makeStaleLeftovers(root / "first", 1);
  const std::vector<fs::path> second = makeStaleLeftovers(root / "second", 1);
  const std::vector<fs::path> elsewhere = makeStaleLeftovers(root / "elsewhere", 3);
  const auto swapSecond = [&] {
    if (!fs::is_symlink(root / "second")) {
      fs::rename(root / "second", root / "second-aside");
      fs::create_directory_symlink(root / "elsewhere", root / "second");
    }
  };
  test::WatchedRemovals files;
  files.afterRemoval = swapSecond;
  files.afterCheck = [&](const fs::path& path) {
    if (path == root / "second") swapSecond();
  };

  const ExportLeftovers::Outcome outcome =
      ExportLeftovers::sweep({root / "first", root / "second"}, 24h, files);

  EXPECT_EQ(countExisting(first), 0);
  EXPECT_EQ(countExisting(elsewhere), 3);
  EXPECT_TRUE(fs::exists(root / "second-aside" / second.front().filename()));
  EXPECT_EQ(outcome.removed, 1);
}

// The budget counts entries as they are read: the sweep ends in the middle of a folder once it
// has read that many, and a quit ends it at its next entry.
TEST(ExportLeftovers, TheBudgetAndAQuitEndTheSweepInTheMiddleOfAFolder) {
  struct Case {
    const char* name;
    std::int64_t budget;
    bool quitAfterFirstRemoval;
    std::int64_t removed;
  };
  const Case cases[] = {
      {"budget of 10 entries", 10, false, 10},
      {"quit after the first removal", FolderListing::sweepBudget, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TemporaryDirectory root;
    const std::vector<fs::path> large = makeStaleLeftovers(root / "large", 40);
    const std::vector<fs::path> next = makeStaleLeftovers(root / "next", 2);
    std::stop_source quit;
    test::WatchedRemovals files;
    if (c.quitAfterFirstRemoval) files.afterRemoval = [&] { quit.request_stop(); };

    const ExportLeftovers::Outcome outcome = ExportLeftovers::sweep(
        {root / "large", root / "next"}, 24h, files, quit.get_token(), c.budget);

    EXPECT_TRUE(outcome.endedEarly);
    EXPECT_EQ(outcome.removed, c.removed);
    EXPECT_LE(outcome.entriesSeen, c.budget);
    EXPECT_EQ(countExisting(large), 40 - c.removed);
    // The folder after it is not reached.
    EXPECT_EQ(countExisting(next), 2);
  }
}

}  // namespace
}  // namespace kvn
