#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "KavennaApp/Exports/ExportLeftovers.hpp"
#include "Support/FileAge.hpp"
#include "Support/TemporaryDirectory.hpp"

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
  ExportLeftovers::sweep({root / "gone", linkedFolder, pictures, videos}, 24h,
                         FileManager::standard());

  for (const Entry& entry : entries) {
    EXPECT_EQ(fs::exists(fs::symlink_status(entry.path)), entry.kept) << entry.path;
  }
}

}  // namespace
}  // namespace kvn
