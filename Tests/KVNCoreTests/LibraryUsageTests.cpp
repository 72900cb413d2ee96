#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <string>
#include <system_error>

#include "KVNCore/Storage/LibraryUsage.hpp"
#include "Support/FreshProcess.hpp"
#include "Support/MountPointFileManager.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace kvn {
namespace {

namespace fs = std::filesystem;

void writeBytes(const fs::path& path, std::size_t count) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << std::string(count, 'x');
}

// Lists folders as the real file manager does, but refuses to list the one named folder.
class UnlistableFolderFileManager : public FileManager {
 public:
  explicit UnlistableFolderFileManager(fs::path refused) : refused_(std::move(refused)) {}
  std::vector<FileEntry> contentsOfDirectoryAt(const RootFolder& root,
                                               const fs::path& relative) override {
    if (root.pathOf(relative) == refused_) {
      throw std::system_error(EACCES, std::generic_category(), "refused");
    }
    return FileManager::contentsOfDirectoryAt(root, relative);
  }

 private:
  fs::path refused_;
};

TEST(LibraryUsage, DirectorySizeCountsRegularFilesOnly) {
  test::TemporaryDirectory library;
  writeBytes(library / ".hidden", 10);
  writeBytes(library / "sub" / "file", 5);
  EXPECT_EQ(LibraryUsage::directorySize(library.path()), 15);

  // Links add nothing and are not followed, whether to a file or to a folder.
  test::TemporaryDirectory outside;
  writeBytes(outside / "big", 4096);
  fs::create_symlink(outside / "big", library / "link-to-file");
  fs::create_directory_symlink(outside.path(), library / "sub" / "link-to-folder");
  // Deep and empty folders are walked without adding anything of their own.
  fs::path deep = library.path();
  for (int i = 0; i < 200; ++i) deep /= "d";
  writeBytes(deep / "leaf", 7);
  EXPECT_EQ(LibraryUsage::directorySize(library.path()), 22);

  // A subfolder that cannot be listed is skipped; the rest still counts.
  UnlistableFolderFileManager refusing(library / "sub");
  EXPECT_EQ(LibraryUsage::directorySize(library.path(), refusing), 17);
}

TEST(LibraryUsage, DirectorySizeStaysOnTheFoldersFileSystem) {
  test::TemporaryDirectory library;
  writeBytes(library / "items" / "a" / "capture.png", 5);
  writeBytes(library / "items" / "mounted" / "disk-image", 4096);
  writeBytes(library / "items" / "mounted" / "inner" / "file", 100);
  test::MountPointFileManager files({library / "items" / "mounted"});
  EXPECT_EQ(LibraryUsage::directorySize(library.path(), files), 5);
  // The folder itself may be a mount point: the walk starts on its file system.
  EXPECT_EQ(LibraryUsage::directorySize(library / "items" / "mounted", files), 4196);
}

TEST(LibraryUsage, DirectorySizeOfWhatCannotBeListedIsZero) {
  test::TemporaryDirectory folder;
  writeBytes(folder / "file", 12);
  EXPECT_EQ(LibraryUsage::directorySize(folder / "missing"), 0);
  EXPECT_EQ(LibraryUsage::directorySize(folder / "file"), 0);
  UnlistableFolderFileManager refusing(folder.path());
  EXPECT_EQ(LibraryUsage::directorySize(folder.path(), refusing), 0);
}

// The texts depend on the display language, which a process fixes at its first lookup, so
// they are checked in a fresh process of their own with Japanese chosen.
TEST(LibraryUsage, DisplayTextInAFreshProcess) {
  test::TemporaryDirectory folder;
  const auto file = folder / "defaults.json";
  std::ofstream(file) << R"({"KVNAppLanguage": "ja"})";
  const auto result = test::FreshProcess::run("FreshProcessLibraryUsage.DisplayTextInJapanese",
                                              {{"KVN_DEFAULTS_FILE", file.string()}});
  EXPECT_TRUE(result.passed) << result.output;
}

class FreshProcessLibraryUsage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::FreshProcess::isChild()) GTEST_SKIP() << "runs only in a fresh process";
  }
};

TEST_F(FreshProcessLibraryUsage, DisplayTextInJapanese) {
  struct Case {
    std::int64_t bytes;
    const char* expected;
  };
  const Case cases[] = {
      {0, "0 バイト"},
      {1, "1 バイト"},
      {999, "999 バイト"},
      {1'000, "1.0 kB"},
      {1'540, "1.5 kB"},
      {999'949, "999.9 kB"},
      // One decimal would show 1000.0 kB: the next unit takes over.
      {999'950, "1.0 MB"},
      {1'500'000, "1.5 MB"},
      {25'300'000'000, "25.3 GB"},
      {std::numeric_limits<std::int64_t>::max(), "9.2 EB"},
      {-1'500, "-1.5 kB"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LibraryUsage::displayText(c.bytes), c.expected) << c.bytes;
  }
}

}  // namespace
}  // namespace kvn
