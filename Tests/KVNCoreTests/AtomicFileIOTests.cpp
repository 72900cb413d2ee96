#include "KVNPlatform/Files/AtomicFileIO.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "Support/FaultInjectingFileManager.hpp"
#include "Support/FileText.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace kvn {
namespace {

namespace fs = std::filesystem;
using test::writeText;
const auto readText = test::fileText;



// The names in a folder that begin with ".tmp-".
std::vector<std::string> temporaryEntries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(".tmp-")) names.push_back(name);
  }
  return names;
}

std::optional<AtomicFileIOError::Case> atomicErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const AtomicFileIOError& error) {
    return error.errorCase();
  }
  return std::nullopt;
}

int errnoOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::system_error& error) {
    return error.code().value();
  }
  return 0;
}

class RenameFlagRefusingFileManager : public FileManager {
 protected:
  int renameWithoutReplacing(const fs::path&, const fs::path&) override { return EINVAL; }
};

class AtomicFileIOTest : public ::testing::Test {
 protected:
  // A folder with one of each kind of entry a destination can meet.
  void makeEntries() {
    writeText(folder / "file", "old");
    fs::create_directory(folder / "folder");
    writeText(folder / "target", "target");
    fs::create_symlink(folder / "target", folder / "link");
    fs::create_symlink(folder / "nowhere", folder / "dangling");
  }

  void expectEntriesUntouched() {
    EXPECT_EQ(readText(folder / "file"), "old");
    EXPECT_TRUE(fs::is_directory(folder / "folder"));
    EXPECT_TRUE(fs::is_empty(folder / "folder"));
    EXPECT_EQ(fs::read_symlink(folder / "link"), folder / "target");
    EXPECT_EQ(readText(folder / "target"), "target");
    EXPECT_EQ(fs::read_symlink(folder / "dangling"), folder / "nowhere");
    EXPECT_FALSE(fs::exists(folder / "nowhere"));
    EXPECT_TRUE(temporaryEntries(folder.path()).empty());
  }

  test::TemporaryDirectory folder;
};

TEST(AtomicFileIO, TemporaryNamesAreUpperCaseUUIDsNeverReused) {
  const std::regex form("\\.tmp-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
  const std::string first = AtomicFileIO::makeTemporaryFileName();
  const std::string second = AtomicFileIO::makeTemporaryFileName();
  EXPECT_TRUE(std::regex_match(first, form)) << first;
  EXPECT_TRUE(std::regex_match(second, form)) << second;
  EXPECT_NE(first, second);
  // Recognised by exactly that form, so a sweep never takes another program's file for ours.
  EXPECT_TRUE(AtomicFileIO::isTemporaryFileName(first));
  for (const char* name : {".tmp-0f8e3a52-9c1b-4d7e-a6b4-3e2f1d0c9b8a",
                           ".tmp-0F8E3A52-9C1B-4D7E-A6B4-3E2F1D0C9B8A.png",
                           ".tmp-0F8E3A52-9C1B-4D7E-A6B4-3E2F1D0C9B8",
                           ".tmp-0F8E3A52X9C1B-4D7E-A6B4-3E2F1D0C9B8A",
                           ".tmp-0G8E3A52-9C1B-4D7E-A6B4-3E2F1D0C9B8A",
                           "tmp-0F8E3A52-9C1B-4D7E-A6B4-3E2F1D0C9B8A", ".tmp-"}) {
    EXPECT_FALSE(AtomicFileIO::isTemporaryFileName(name)) << name;
  }
}

TEST_F(AtomicFileIOTest, WriteCreatesMissingFoldersAndWritesBesideTheDestination) {
  test::FaultInjectingFileManager recorder;
  const fs::path destination = folder / "a/b/c/metadata.json";
  AtomicFileIO::write(std::string_view("{}"), destination, recorder);
  EXPECT_EQ(readText(destination), "{}");
  EXPECT_TRUE(temporaryEntries(folder / "a/b/c").empty());

  // The content went through a temporary file in the destination's own folder, flushed first.
  ASSERT_EQ(recorder.calls().size(), 4u);
  EXPECT_TRUE(recorder.calls()[1].starts_with("writeFile " + (folder / "a/b/c/.tmp-").string()));
  EXPECT_TRUE(recorder.calls()[2].starts_with("synchronizeFile "));
  EXPECT_EQ(recorder.calls()[3], "moveReplacing " + destination.string());
}

TEST_F(AtomicFileIOTest, WriteReplacesWhileAnOpenReaderKeepsTheOldContent) {
  writeText(folder / "file", "old content");
  const int reader = ::open((folder / "file").c_str(), O_RDONLY);
  ASSERT_GE(reader, 0);

  AtomicFileIO::write(std::string_view("new"), folder / "file");
  EXPECT_EQ(readText(folder / "file"), "new");
  char buffer[32] = {};
  const ssize_t count = ::read(reader, buffer, sizeof buffer);
  ::close(reader);
  EXPECT_EQ(std::string(buffer, count > 0 ? static_cast<std::size_t>(count) : 0), "old content");
}

TEST_F(AtomicFileIOTest, WriteRefusesLinksAndFoldersAndTouchesNothing) {
  makeEntries();
  for (const char* name : {"link", "dangling", "folder"}) {
    EXPECT_EQ(atomicErrorOf([&] { AtomicFileIO::write(std::string_view("new"), folder / name); }),
              AtomicFileIOError::Case::unsafeDestination)
        << name;
  }
  expectEntriesUntouched();
}

TEST_F(AtomicFileIOTest, WriteNewRefusesEveryTakenNameOnBothRenameRoads) {
  makeEntries();
  RenameFlagRefusingFileManager refusing;
  for (FileManager* fileManager : {&FileManager::standard(), static_cast<FileManager*>(&refusing)}) {
    for (const char* name : {"file", "folder", "link", "dangling"}) {
      EXPECT_EQ(atomicErrorOf([&] {
                  AtomicFileIO::writeNew(std::string_view("new"), folder / name, *fileManager);
                }),
                AtomicFileIOError::Case::destinationExists)
          << name;
    }
    expectEntriesUntouched();
  }
  AtomicFileIO::writeNew(std::string_view("fresh"), folder / "new/capture-1280.png", refusing);
  EXPECT_EQ(readText(folder / "new/capture-1280.png"), "fresh");
  EXPECT_TRUE(temporaryEntries(folder / "new").empty());
}

TEST_F(AtomicFileIOTest, ConcurrentWriteNewLetsExactlyOneWriterWin) {
  constexpr int writers = 8;
  std::atomic<int> succeeded = 0;
  std::atomic<int> refused = 0;
  std::vector<std::thread> threads;
  for (int i = 0; i < writers; ++i) {
    threads.emplace_back([&, i] {
      try {
        AtomicFileIO::writeNew(std::to_string(i), folder / "video-pc.mp4");
        ++succeeded;
      } catch (const AtomicFileIOError& error) {
        if (error.errorCase() == AtomicFileIOError::Case::destinationExists) ++refused;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(succeeded, 1);
  EXPECT_EQ(refused, writers - 1);
  EXPECT_TRUE(temporaryEntries(folder.path()).empty());
}

TEST_F(AtomicFileIOTest, WriteNewReportsOtherRenameFailuresAsPOSIXErrors) {
  // Steps: createDirectories, writeFile, synchronizeFile, moveExclusive.
  test::FaultInjectingFileManager failing(4);
  try {
    AtomicFileIO::writeNew(std::string_view("x"), folder / "file", failing);
    FAIL() << "the rename did not fail";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::errc::io_error);
  }
  EXPECT_FALSE(fs::exists(folder / "file"));
  EXPECT_TRUE(temporaryEntries(folder.path()).empty());
}

// Every step of a write may fail; the destination then holds its old content and no temporary
// file is left behind.
TEST_F(AtomicFileIOTest, AFailureAtAnyStepLeavesTheOldOrTheNewFile) {
  struct Case {
    const char* name;
    bool exclusive;
    bool destinationExists;
  };
  const Case cases[] = {
      {"write over a file", false, true},
      {"write to a new name", false, false},
      {"writeNew", true, false},
  };
  for (const Case& c : cases) {
    const fs::path itemFolder = folder / "items" / c.name;
    const fs::path destination = itemFolder / "metadata.json";
    const auto prepare = [&] {
      fs::remove_all(itemFolder);
      fs::create_directories(itemFolder);
      if (c.destinationExists) writeText(destination, "old");
    };
    const auto run = [&](FileManager& fileManager) {
      if (c.exclusive) {
        AtomicFileIO::writeNew(std::string_view("new"), destination, fileManager);
      } else {
        AtomicFileIO::write(std::string_view("new"), destination, fileManager);
      }
    };

    prepare();
    test::FaultInjectingFileManager counter;
    run(counter);
    const int steps = counter.mutatingCallCount();
    ASSERT_GE(steps, 4) << c.name;

    for (int k = 1; k <= steps; ++k) {
      prepare();
      test::FaultInjectingFileManager failing(k);
      EXPECT_EQ(errnoOf([&] { run(failing); }), EIO) << c.name << ", step " << k;
      ASSERT_TRUE(failing.hasFailed());
      if (c.destinationExists) {
        EXPECT_EQ(readText(destination), "old") << c.name << ", step " << k;
      } else {
        EXPECT_FALSE(fs::exists(fs::symlink_status(destination))) << c.name << ", step " << k;
      }
      EXPECT_TRUE(temporaryEntries(itemFolder).empty()) << c.name << ", step " << k;
    }
  }
}

TEST_F(AtomicFileIOTest, AFailedFolderCopyLeavesTheOldFolder) {
  fs::create_directories(folder / "source");
  writeText(folder / "source/a", "new");
  const auto prepare = [&] {
    fs::remove_all(folder / "destination");
    fs::create_directories(folder / "destination");
    writeText(folder / "destination/b", "old");
  };
  prepare();
  test::FaultInjectingFileManager counter;
  AtomicFileIO::copyItem(folder / "source", folder / "destination", counter);
  const int steps = counter.mutatingCallCount();
  for (int k = 1; k <= steps; ++k) {
    prepare();
    test::FaultInjectingFileManager failing(k);
    EXPECT_EQ(errnoOf([&] {
                AtomicFileIO::copyItem(folder / "source", folder / "destination", failing);
              }),
              EIO)
        << "step " << k;
    EXPECT_EQ(readText(folder / "destination/b"), "old") << "step " << k;
    EXPECT_FALSE(fs::exists(folder / "destination/a")) << "step " << k;
    EXPECT_TRUE(temporaryEntries(folder.path()).empty()) << "step " << k;
  }
}

TEST_F(AtomicFileIOTest, CopyRegularFileRefusesLinksAndFoldersAndReplacesAFile) {
  makeEntries();
  writeText(folder / "source", "copied");
  EXPECT_EQ(atomicErrorOf([&] { AtomicFileIO::copyRegularFile(folder / "link", folder / "out"); }),
            AtomicFileIOError::Case::unsafeDestination);
  EXPECT_EQ(
      atomicErrorOf([&] { AtomicFileIO::copyRegularFile(folder / "folder", folder / "out"); }),
      AtomicFileIOError::Case::unsafeDestination);
  EXPECT_EQ(
      atomicErrorOf([&] { AtomicFileIO::copyRegularFile(folder / "source", folder / "link"); }),
      AtomicFileIOError::Case::unsafeDestination);
  expectEntriesUntouched();
  EXPECT_FALSE(fs::exists(folder / "out"));

  AtomicFileIO::copyRegularFile(folder / "source", folder / "file");
  EXPECT_EQ(readText(folder / "file"), "copied");
  EXPECT_EQ(readText(folder / "source"), "copied");
}

TEST_F(AtomicFileIOTest, CopyRegularFileCreatesNoFolderAndLeavesNothingOnFailure) {
  writeText(folder / "source", "copied");
  EXPECT_EQ(errnoOf([&] {
              AtomicFileIO::copyRegularFile(folder / "source", folder / "missing/out.png");
            }),
            ENOENT);
  EXPECT_FALSE(fs::exists(folder / "missing"));
  EXPECT_EQ(errnoOf([&] { AtomicFileIO::copyRegularFile(folder / "absent", folder / "out"); }),
            ENOENT);
  EXPECT_FALSE(fs::exists(folder / "out"));
}

TEST_F(AtomicFileIOTest, CopyItemReplacesAFolderButRefusesAFileInItsPlace) {
  fs::create_directories(folder / "source/sub");
  writeText(folder / "source/sub/a", "new");
  fs::create_directories(folder / "destination/old");
  writeText(folder / "destination/old/b", "old");
  writeText(folder / "file", "old");

  AtomicFileIO::copyItem(folder / "source", folder / "destination");
  EXPECT_EQ(readText(folder / "destination/sub/a"), "new");
  EXPECT_FALSE(fs::exists(folder / "destination/old"));
  EXPECT_EQ(readText(folder / "source/sub/a"), "new");
  EXPECT_TRUE(temporaryEntries(folder.path()).empty());

  EXPECT_EQ(atomicErrorOf([&] { AtomicFileIO::copyItem(folder / "source", folder / "file"); }),
            AtomicFileIOError::Case::unsafeDestination);
  EXPECT_EQ(readText(folder / "file"), "old");

  fs::create_symlink(folder / "source", folder / "link-to-source");
  EXPECT_EQ(
      atomicErrorOf([&] { AtomicFileIO::copyItem(folder / "link-to-source", folder / "out"); }),
      AtomicFileIOError::Case::unsafeDestination);
  AtomicFileIO::copyItem(folder / "file", folder / "deep/copy-of-file");
  EXPECT_EQ(readText(folder / "deep/copy-of-file"), "old");
}

TEST_F(AtomicFileIOTest, EntryExistsCountsADanglingLink) {
  makeEntries();
  EXPECT_TRUE(AtomicFileIO::entryExists(folder / "dangling"));
  EXPECT_TRUE(AtomicFileIO::entryExists(folder / "folder"));
  EXPECT_FALSE(AtomicFileIO::entryExists(folder / "missing"));
}

TEST_F(AtomicFileIOTest, SynchronizeRegularFileRefusesALink) {
  makeEntries();
  EXPECT_EQ(errnoOf([&] { AtomicFileIO::synchronizeRegularFile(folder / "link"); }), ELOOP);
  EXPECT_EQ(errnoOf([&] { AtomicFileIO::synchronizeRegularFile(folder / "missing"); }), ENOENT);
  // A missing folder is no failure for the best-effort flush.
  AtomicFileIO::synchronizeDirectoryBestEffort(folder / "missing");
}

}  // namespace
}  // namespace kvn
