/*
 * Runs the relocation of a library folder on real temporary folders and checks what it leaves
 * behind on success, refusal and failure. The fixture supplies a source and a target path, a test
 * fills the source, alters a file, a limit or a path, and calls the service. Results are judged by
 * comparing listings of the folders taken before and after. Tests of a refused relocation mostly
 * go through one helper that also checks for an unchanged source, no target and no staging folder.
 * Changes in the middle of a copy are made from the observer that the service calls while it
 * copies, so no second thread is needed.
 */
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include <gtest/gtest.h>

#include "KVNCore/Library/LibraryRelocationService.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace kvn {
namespace {

namespace fs = std::filesystem;
using Service = LibraryRelocationService;
using Failure = Service::Failure;
using test::TemporaryDirectory;

// Larger than the copy's 1 MiB buffer, so a file is copied in several reads and writes.
constexpr std::size_t largeFileBytes = 3 * 1024 * 1024 + 17;

void writeFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  // The stream is a temporary, so it is flushed and closed at the end of this statement and the
  // bytes are on view before the caller goes on. An existing file is truncated and rewritten in
  // place.
  std::ofstream(path, std::ios::binary) << bytes;
}

// A file that cannot be opened reads as an empty string, so comparing the result with non-empty
// text also proves that the file exists.
std::string readFile(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), {});
}

// Each byte is the seed plus seven times its index, cut to eight bits: seed 3 gives 3, 10, 17 and
// so on, repeating after 256 bytes. Two different seeds differ at every index.
std::string patterned(std::size_t size, char seed) {
  std::string bytes(size, '\0');
  for (std::size_t index = 0; index < size; ++index) bytes[index] = static_cast<char>(seed + index * 7);
  return bytes;
}

// Every entry below a folder: relative path to its bytes, or "<dir>" for a folder.
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> result;
  // A missing root gives the same empty map as an empty folder; tests that must tell the two apart
  // check existence separately.
  if (!fs::exists(root)) return result;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(entry.path(), root).string();
    // The status of the entry itself, not of what a link points to. A link to a folder is
    // therefore listed as "<other>", and the iterator does not descend through it by default.
    const auto status = entry.symlink_status();
    if (fs::is_directory(status)) {
      result[relative] = "<dir>";
    } else if (fs::is_regular_file(status)) {
      // std::hash need only be stable within one run of the program, which is enough because the
      // listings being compared are taken in the same process.
      const std::string bytes = readFile(entry.path());
      // Small files as they are; large ones by size and hash, so a failure message stays short.
      result[relative] = bytes.size() <= 64 ? bytes
                                            : std::to_string(bytes.size()) + " bytes, hash " +
                                                  std::to_string(std::hash<std::string>()(bytes));
    } else {
      result[relative] = "<other>";  // Links and pipes are listed, never read.
    }
  }
  return result;
}

// Looks at direct children only and matches by prefix. The folder must exist, since
// directory_iterator throws on a missing one; callers that may fail before the target's parent is
// created have to test for it first.
std::vector<std::string> stagingFolders(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(Service::stagingPrefix)) names.push_back(name);
  }
  return names;
}

// Starts from the limits the settings use, so a test that changes one limit knows the others still
// admit the small library.
Service::Configuration configuration() {
  Service::Configuration limits = Service::settingsConfiguration();
  // The test volume's free space does not matter here; capacity has its own tests.
  limits.reservedFreeBytes = 0;
  return limits;
}

class LibraryRelocationServiceTests : public ::testing::Test {
 protected:
  // Must stay declared before the two paths: members are initialised in declaration order, and
  // both paths are built from this one. Neither path is created here, so a test begins with no
  // source and no target.
  TemporaryDirectory folder;
  fs::path source = folder / "old" / "MyLibrary.library";
  fs::path target = folder / "new" / "MyLibrary.library";

  // A library as the store leaves it while it runs: items with their files, a site record, the
  // lock file and atomic-writer temporary files in more than one folder.
  void makeLibrary() {
    writeFile(source / ".kvn-lock.json", "{\"pid\":1}");
    writeFile(source / "items" / "a1" / "metadata.json", "{\"url\":\"https://example.com/\"}");
    writeFile(source / "items" / "a1" / "capture-1.png", patterned(largeFileBytes, 3));
    writeFile(source / "items" / "a1" / ".tmp-5B9C", "half written");
    writeFile(source / "items" / "b2" / "metadata.json", "{}");
    // A file of zero bytes and, below, a folder without files: a copy that made folders only as
    // parents of files would lose the latter, and the tree comparison would show it.
    writeFile(source / "items" / "b2" / "empty.txt", "");
    writeFile(source / "sites" / "example.com" / "site.json", "{\"domain\":\"example.com\"}");
    fs::create_directories(source / "items" / "empty-folder");
  }

  // Derives the expected tree from the source by dropping the names the service itself calls
  // transient. A wrong answer from that predicate would go unnoticed here, so the copy test also
  // checks the lock file and the temporary file by name. Only an entry's own last component is
  // tested; children of a transient folder would stay in the map, but makeLibrary puts none there.
  std::map<std::string, std::string> expectedCopy() {
    auto expected = tree(source);
    for (auto entry = expected.begin(); entry != expected.end();) {
      const std::string name = fs::path(entry->first).filename().string();
      entry = Service::isTransientArtifact(name) ? expected.erase(entry) : std::next(entry);
    }
    return expected;
  }

  // Runs a relocation that must fail, and checks that it left the source as it was, no
  // staging folder and no target.
  Failure relocateExpectingFailure(const Service::Configuration& limits,
                                   const Service::AfterCopyEntry& observer = {},
                                   bool observerChangesSource = false) {
    const auto before = tree(source);
    try {
      Service::relocate(source, target, limits, FileManager::standard(), observer);
      // Records the failure without leaving the function, so control reaches the placeholder
      // return at the end. An exception of a type other than Failure is not caught here and ends
      // the test.
      ADD_FAILURE() << "the relocation succeeded";
    } catch (const Failure& failure) {
      if (!observerChangesSource) EXPECT_EQ(tree(source), before);
      // symlink_status also notices a dangling link at the target, which a plain exists on the
      // path would report as missing.
      EXPECT_FALSE(fs::exists(fs::symlink_status(target)));
      // A relocation refused early may not have created the target's parent, and listing a missing
      // folder would throw.
      if (fs::exists(target.parent_path())) EXPECT_TRUE(stagingFolders(target.parent_path()).empty());
      return failure;
    }
    // Reached only after the failure above was recorded, so the test fails even where the caller
    // expects this very case.
    return Failure(Failure::Case::invalidConfiguration, "<no failure>");
  }
};

TEST_F(LibraryRelocationServiceTests, CopiesTheLibraryWithoutTransientFilesAndVerifiesIt) {
  makeLibrary();
  const auto before = tree(source);

  const auto outcome = Service::relocate(source, target, configuration());

  EXPECT_EQ(outcome, Service::Outcome::copied(target));
  EXPECT_EQ(tree(target), expectedCopy());
  EXPECT_FALSE(fs::exists(target / ".kvn-lock.json"));
  EXPECT_FALSE(fs::exists(target / "items" / "a1" / ".tmp-5B9C"));
  EXPECT_EQ(tree(source), before);
  EXPECT_TRUE(stagingFolders(target.parent_path()).empty());
  // Owner-only modes, whatever the source had.
  EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(target / "items" / "a1").permissions(), fs::perms::owner_all);
  EXPECT_EQ(fs::status(target / "items" / "a1" / "capture-1.png").permissions(),
            fs::perms::owner_read | fs::perms::owner_write);
  // The copy passes the same verification again.
  EXPECT_NO_THROW(Service::verifyStaging(target, Service::snapshot(source, configuration(), true),
                                         configuration()));
}

TEST_F(LibraryRelocationServiceTests, RefusesEntriesThatAreNotFoldersOrSingleLinkFiles) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& library)> make;
    std::string path;
  };
  const Case cases[] = {
      {"link to a file inside",
       [](const fs::path& library) { fs::create_symlink("metadata.json", library / "items" / "a1" / "link"); },
       "items/a1/link"},
      {"link to a folder outside",
       [](const fs::path& library) { fs::create_directory_symlink("/tmp", library / "outside"); },
       "outside"},
      {"second hard link",
       [](const fs::path& library) {
         // Both names now have a link count of 2; the case expects the one that sorts first,
         // again.json before metadata.json, to be reported.
         fs::create_hard_link(library / "items" / "b2" / "metadata.json", library / "items" / "b2" / "again.json");
       },
       "items/b2/again.json"},
      {"named pipe",
       [](const fs::path& library) { ASSERT_EQ(::mkfifo((library / "pipe").c_str(), 0600), 0); },
       "pipe"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // Starts each case from a clean source; the refused entry of the previous case would otherwise
    // still be there and could be reported instead.
    fs::remove_all(source);
    makeLibrary();
    testCase.make(source);
    const Failure failure = relocateExpectingFailure(configuration());
    EXPECT_EQ(failure, Failure::unsafeEntry(testCase.path));
  }
}

TEST_F(LibraryRelocationServiceTests, ChangeDuringTheCopyStartsOverThenFailsWithSourceChanged) {
  makeLibrary();
  std::set<std::int64_t> attempts;
  // Each attempt sees a capture being saved into the library after its first copied file.
  const Failure failure = relocateExpectingFailure(
      configuration(), [&](const std::string& relativePath, std::int64_t attempt) {
        // insert reports true only for the first call with a given attempt number, so the source
        // changes once per attempt. Attempt 1 writes {"attempt":1} and attempt 2 writes
        // {"attempt":2}, which leaves neither attempt with a steady source.
        if (!attempts.insert(attempt).second) return;
        writeFile(source / "items" / "b2" / "metadata.json", "{\"attempt\":" + std::to_string(attempt) + "}");
      },
      /*observerChangesSource=*/true);
  EXPECT_EQ(failure.failureCase(), Failure::Case::sourceChanged);
  // Ties the test to the number of copy attempts in the settings' configuration; a different
  // number there changes this set.
  EXPECT_EQ(attempts, (std::set<std::int64_t>{1, 2}));
}

TEST_F(LibraryRelocationServiceTests, ChangeInTheFirstAttemptOnlyCopiesTheNewState) {
  makeLibrary();
  std::set<std::int64_t> attempts;
  const auto outcome = Service::relocate(
      source, target, configuration(), FileManager::standard(),
      [&](const std::string&, std::int64_t attempt) {
        // The insert has to come first in the condition. With the operands swapped, attempt 2
        // would never be recorded and the check for {1, 2} below would fail.
        if (attempts.insert(attempt).second && attempt == 1) {
          writeFile(source / "items" / "c3" / "metadata.json", "{\"new\":true}");
        }
      });
  EXPECT_EQ(outcome, Service::Outcome::copied(target));
  EXPECT_EQ(attempts, (std::set<std::int64_t>{1, 2}));
  // The item did not exist when the first attempt began, so finding it shows that the second
  // attempt took a new inventory instead of reusing the old one.
  EXPECT_EQ(readFile(target / "items" / "c3" / "metadata.json"), "{\"new\":true}");
  EXPECT_TRUE(stagingFolders(target.parent_path()).empty());
}

TEST_F(LibraryRelocationServiceTests, FileChangedWhileCopiedIsDetected) {
  makeLibrary();
  // Calls the service's steps one by one, so that the source can change exactly between inventory
  // and copy. The rewrite below takes the file from 30 bytes to 13 under the same path.
  Service::Snapshot snapshot = Service::snapshot(source, configuration(), true);
  // The file changes between the inventory and its copy: its identity no longer matches.
  writeFile(source / "items" / "a1" / "metadata.json", "{\"changed\":1}");
  fs::create_directories(target.parent_path());
  const fs::path staging = Service::makeStagingDirectory(target);
  try {
    Service::copySnapshot(snapshot, source, staging, 1);
    ADD_FAILURE() << "the copy succeeded";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.failureCase(), Failure::Case::sourceChanged);
  }
  // The file being copied when the change was found was removed again.
  EXPECT_FALSE(fs::exists(staging / "items" / "a1" / "metadata.json"));
}

TEST_F(LibraryRelocationServiceTests, ExistingTargetIsUsedOrRefused) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    bool usable;
  };
  const Case cases[] = {
      {"folder", [](const fs::path& path) { fs::create_directories(path); }, true},
      {"file", [](const fs::path& path) { writeFile(path, "x"); }, false},
      {"link to a folder",
       [this](const fs::path& path) {
         fs::create_directories(folder / "elsewhere");
         fs::create_directory_symlink(folder / "elsewhere", path);
       },
       false},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    fs::remove_all(folder / "new");
    // With a free target a missing source gives an empty library, so the refusals below can only
    // come from what lies at the target.
    fs::remove_all(source);
    fs::create_directories(target.parent_path());
    testCase.make(target);
    writeFile(target.parent_path() / "marker", "kept");
    if (testCase.usable) {
      // The source is not even looked at: a missing one makes no difference.
      EXPECT_EQ(Service::relocate(source, target, configuration()), Service::Outcome::usedExisting(target));
      EXPECT_TRUE(fs::is_empty(target));
    } else {
      try {
        Service::relocate(source, target, configuration());
        ADD_FAILURE() << "the relocation succeeded";
      } catch (const Failure& failure) {
        EXPECT_EQ(failure.failureCase(), Failure::Case::unsafeDestination);
      }
    }
    EXPECT_TRUE(stagingFolders(target.parent_path()).empty());
  }
}

TEST_F(LibraryRelocationServiceTests, MissingSourceCreatesAnEmptyOwnerOnlyLibrary) {
  // The target's parent does not exist yet either, so the service has to create it as well.
  EXPECT_EQ(Service::relocate(source, target, configuration()), Service::Outcome::createdEmpty(target));
  EXPECT_TRUE(fs::is_directory(target));
  EXPECT_TRUE(fs::is_empty(target));
  EXPECT_EQ(fs::status(target).permissions(), fs::perms::owner_all);
  EXPECT_FALSE(fs::exists(source));
}

TEST_F(LibraryRelocationServiceTests, RefusesUnsafeSourcesAndOverlappingLocations) {
  makeLibrary();
  fs::create_directory_symlink(source, folder / "linked.library");
  struct Case {
    const char* name;
    fs::path from;
    fs::path to;
    Failure::Case expected;
  };
  // The cases also fix the order of the checks. Overlap comes before the target is looked at, or
  // the existing folder above the source would be accepted as a usable target. It also comes
  // before a linked source is refused: the same link gives overlappingLocations when it leads to
  // the target and unsafeSource when the target lies elsewhere.
  const Case cases[] = {
      {"target inside the source", source, source / "inner" / "MyLibrary.library",
       Failure::Case::overlappingLocations},
      {"source inside the target", source, source.parent_path(), Failure::Case::overlappingLocations},
      {"same folder", source, source, Failure::Case::overlappingLocations},
      {"same folder through a link", folder / "linked.library", source,
       Failure::Case::overlappingLocations},
      {"source is a link to a folder", folder / "linked.library", target, Failure::Case::unsafeSource},
  };
  const auto before = tree(source);
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    try {
      Service::relocate(testCase.from, testCase.to, configuration());
      ADD_FAILURE() << "the relocation succeeded";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.failureCase(), testCase.expected);
    }
    EXPECT_EQ(tree(source), before);
    EXPECT_FALSE(fs::exists(source / "inner"));
  }
  // A sibling whose name merely begins with the source's name does not overlap.
  EXPECT_FALSE(Service::locationsOverlap(source, folder / "old" / "MyLibrary.library2"));
  // Components compare under canonical equivalence: "é" composed and decomposed are one name.
  EXPECT_TRUE(Service::locationsOverlap(folder / "caf\xC3\xA9", folder / "cafe\xCC\x81" / "x"));
  // Neither folder was ever created, so the answer comes from the paths alone, and letter case
  // counts.
  EXPECT_FALSE(Service::locationsOverlap(folder / "Lib", folder / "lib"));
}

TEST_F(LibraryRelocationServiceTests, ConfigurationLimitsAreChecked) {
  struct Case {
    const char* name;
    void (*change)(Service::Configuration&);
    bool valid;
  };
  const Case cases[] = {
      {"copy attempts 0", [](Service::Configuration& c) { c.maxCopyAttempts = 0; }, false},
      {"entry count 0", [](Service::Configuration& c) { c.maxEntryCount = 0; }, false},
      {"depth 0", [](Service::Configuration& c) { c.maxDepth = 0; }, false},
      {"file bytes 0", [](Service::Configuration& c) { c.maxFileBytes = 0; }, false},
      {"total bytes 0", [](Service::Configuration& c) { c.maxTotalBytes = 0; }, false},
      {"reserve -1", [](Service::Configuration& c) { c.reservedFreeBytes = -1; }, false},
      {"reserve 0", [](Service::Configuration& c) { c.reservedFreeBytes = 0; }, true},
  };
  makeLibrary();
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    Service::Configuration limits = configuration();
    testCase.change(limits);
    EXPECT_EQ(limits.isValid(), testCase.valid);
    if (!testCase.valid) {
      EXPECT_EQ(relocateExpectingFailure(limits).failureCase(), Failure::Case::invalidConfiguration);
      // Invalid limits are refused before the file system is touched: not even the target's parent
      // appears.
      EXPECT_FALSE(fs::exists(target.parent_path()));
    }
  }
}

TEST_F(LibraryRelocationServiceTests, InventoryLimitsHoldAtTheirExactValues) {
  // A library of 7 names (the lock file counts though it is never copied), 3 folder levels,
  // files of 10 and 20 bytes.
  writeFile(source / ".kvn-lock.json", "");
  // The seven names are the lock file, the folders a, a/b and a/b/c, and three files. Their sizes
  // add up to 0 + 10 + 20 + 1 = 31 bytes. Depth counts folders only: twenty.bin has four path
  // components and still passes a limit of 3.
  writeFile(source / "a" / "b" / "ten.bin", std::string(10, 'x'));
  writeFile(source / "a" / "b" / "c" / "twenty.bin", std::string(20, 'y'));
  writeFile(source / "a" / "one.bin", "1");
  struct Case {
    const char* name;
    void (*change)(Service::Configuration&);
    std::optional<Failure> expected;
  };
  const Case cases[] = {
      {"entries exactly", [](Service::Configuration& c) { c.maxEntryCount = 7; }, std::nullopt},
      {"entries one less", [](Service::Configuration& c) { c.maxEntryCount = 6; }, Failure::tooManyEntries(6)},
      {"depth exactly", [](Service::Configuration& c) { c.maxDepth = 3; }, std::nullopt},
      {"depth one less", [](Service::Configuration& c) { c.maxDepth = 2; }, Failure::nestingTooDeep(2)},
      {"file exactly", [](Service::Configuration& c) { c.maxFileBytes = 20; }, std::nullopt},
      {"file one less", [](Service::Configuration& c) { c.maxFileBytes = 19; },
       Failure::fileTooLarge("a/b/c/twenty.bin", 19)},
      {"total exactly", [](Service::Configuration& c) { c.maxTotalBytes = 31; }, std::nullopt},
      {"total one less", [](Service::Configuration& c) { c.maxTotalBytes = 30; }, Failure::libraryTooLarge(30)},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    Service::Configuration limits = configuration();
    testCase.change(limits);
    try {
      const auto snapshot = Service::snapshot(source, limits, true);
      // The message is evaluated only when the expectation fails, that is when the optional holds
      // a value, so the dereference is never made on an empty one.
      EXPECT_FALSE(testCase.expected) << "expected " << testCase.expected->what();
      EXPECT_EQ(snapshot.totalFileBytes, 31);
    } catch (const Failure& failure) {
      ASSERT_TRUE(testCase.expected) << failure.what();
      EXPECT_EQ(failure, *testCase.expected);
    }
  }
}

TEST_F(LibraryRelocationServiceTests, NameThatIsNotUTF8IsRefused) {
  makeLibrary();
  // The byte 0xFF occurs in no valid UTF-8 text, while Linux file systems commonly accept it in a
  // name.
  writeFile(source / "items" / "bad\xFF" "name", "x");
  EXPECT_EQ(relocateExpectingFailure(configuration()).failureCase(), Failure::Case::invalidEntryName);
}

TEST_F(LibraryRelocationServiceTests, CapacityCheckAllowsTheExactAmount) {
  struct Case {
    std::int64_t required;
    std::int64_t reserve;
    std::optional<std::int64_t> available;
    bool passes;
  };
  constexpr std::int64_t maximum = std::numeric_limits<std::int64_t>::max();
  // 100 + 20 fits into exactly 120 but not into 119. In the last case the plain sum would exceed
  // the 64-bit range, and a check that let it wrap to a negative number would pass.
  const Case cases[] = {
      {100, 20, std::nullopt, true},  // Unknown capacity lets the copy proceed.
      {100, 20, 120, true},
      {100, 20, 119, false},
      {0, 0, 0, true},
      {maximum, 1, maximum, false},  // The sum overflows.
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.available.value_or(-1));
    if (testCase.passes) {
      EXPECT_NO_THROW(Service::validateCapacity(testCase.required, testCase.reserve, testCase.available));
    } else {
      EXPECT_THROW(Service::validateCapacity(testCase.required, testCase.reserve, testCase.available),
                   Failure);
    }
  }
  // A reserve larger than any disk stops a real relocation before anything is copied.
  makeLibrary();
  Service::Configuration limits = configuration();
  // Half the maximum leaves room to add the library's own size without overflow, so the refusal
  // comes from comparing with the free space and not from the overflow check.
  limits.reservedFreeBytes = maximum / 2;
  EXPECT_EQ(relocateExpectingFailure(limits).failureCase(), Failure::Case::insufficientCapacity);
}

TEST_F(LibraryRelocationServiceTests, LeftoverStagingFoldersOfEarlierRunsAreRemoved) {
  makeLibrary();
  const fs::path parent = target.parent_path();
  const fs::path leftover = parent / ".kvn-relocation-0F8E2D1C-3B4A-4C5D-9E6F-A1B2C3D4E5F6";
  writeFile(leftover / "items" / "half.png", "partial");
  // Set explicitly because the mode of a new folder depends on the umask. With the common 0755
  // this leftover would look like the opened folder below and would be kept.
  fs::permissions(leftover, fs::perms::owner_all, fs::perm_options::replace);
  const fs::path notOurs = parent / ".kvn-relocation-notes";
  writeFile(notOurs / "keep.txt", "mine");
  // Folders of the exact staging form that are still not ours: another mode, another owner.
  const fs::path opened = parent / ".kvn-relocation-1F8E2D1C-3B4A-4C5D-9E6F-A1B2C3D4E5F6";
  writeFile(opened / "keep.txt", "shared");
  fs::permissions(opened, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec,
                  fs::perm_options::replace);
  const fs::path othersFolder = parent / ".kvn-relocation-2F8E2D1C-3B4A-4C5D-9E6F-A1B2C3D4E5F6";
  writeFile(othersFolder / "keep.txt", "someone else's");
  fs::permissions(othersFolder, fs::perms::owner_all, fs::perm_options::replace);
  // Giving a folder to another user normally needs root. Where that fails, the folder is still an
  // ordinary leftover of this user, so its survival is checked only if the change worked. A group
  // of -1 leaves the group as it is.
  const bool canGiveAway = ::chown(othersFolder.c_str(), ::geteuid() + 1, static_cast<gid_t>(-1)) == 0;

  EXPECT_EQ(Service::relocate(source, target, configuration()), Service::Outcome::copied(target));
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_EQ(readFile(notOurs / "keep.txt"), "mine");
  EXPECT_EQ(readFile(opened / "keep.txt"), "shared");
  if (canGiveAway) EXPECT_EQ(readFile(othersFolder / "keep.txt"), "someone else's");
}

TEST_F(LibraryRelocationServiceTests, EntryAppearingAtTheTargetDuringTheCopyIsNeverReplaced) {
  struct Case {
    const char* name;
    bool folderAppears;
  };
  for (const Case testCase : {Case{"folder", true}, Case{"file", false}}) {
    SCOPED_TRACE(testCase.name);
    fs::remove_all(folder / "new");
    fs::remove_all(source);
    makeLibrary();
    const auto observer = [&](const std::string&, std::int64_t) {
      // Acts once per relocation. The target is absent at the start, so the service has already
      // chosen to copy when the entry appears, and has to notice it when putting the finished copy
      // in place. The verdict matches that for an entry present from the start: a folder is used,
      // a file is refused.
      if (fs::exists(fs::symlink_status(target))) return;
      if (testCase.folderAppears) {
        writeFile(target / "own.txt", "someone else's library");
      } else {
        writeFile(target, "a file");
      }
    };
    try {
      const auto outcome = Service::relocate(source, target, configuration(), FileManager::standard(), observer);
      EXPECT_TRUE(testCase.folderAppears);
      EXPECT_EQ(outcome, Service::Outcome::usedExisting(target));
      // The single entry shows that nothing from the copy was mixed into the folder that appeared.
      EXPECT_EQ(tree(target), (std::map<std::string, std::string>{{"own.txt", "someone else's library"}}));
    } catch (const Failure& failure) {
      EXPECT_FALSE(testCase.folderAppears);
      EXPECT_EQ(failure.failureCase(), Failure::Case::unsafeDestination);
      EXPECT_EQ(readFile(target), "a file");
    }
    EXPECT_TRUE(stagingFolders(target.parent_path()).empty());
  }
}

// A write that fails part-way through a file (here the process's file-size limit, which makes
// write() fail with EFBIG as a full disk makes it fail with ENOSPC) ends the relocation with
// that error, the source untouched and no staging folder left.
TEST_F(LibraryRelocationServiceTests, FailedWriteLeavesTheSourceAndNoStagingFolder) {
  makeLibrary();
  rlimit previous{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &previous), 0);
  // Writing past the limit raises SIGXFSZ, whose default action ends the process. Ignored, it lets
  // write() return EFBIG instead.
  const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limited = previous;
  // The first MiB of capture-1.png still fits and the rest of its 3 MiB does not, so the failure
  // falls inside a file. Only the soft limit is lowered, because a process without privileges
  // could not raise the hard limit again.
  limited.rlim_cur = 1024 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  std::optional<std::system_error> error;
  const auto before = tree(source);
  try {
    Service::relocate(source, target, configuration());
  } catch (const std::system_error& thrown) {
    // Kept for later instead of being checked here: a failing ASSERT leaves the test, and the
    // limit and the signal handler must be restored before that can happen.
    error = thrown;
  }
  ::setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, previousHandler);

  ASSERT_TRUE(error) << "the relocation did not fail with a system error";
  EXPECT_EQ(error->code().value(), EFBIG);
  EXPECT_EQ(tree(source), before);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_TRUE(stagingFolders(target.parent_path()).empty());
}

// A real full volume: a small tmpfs that another program fills while the copy runs. Needs the
// right to mount, which only some test machines give.
TEST_F(LibraryRelocationServiceTests, FullDiskLeavesTheSourceAndNoStagingFolder) {
  const fs::path volume = folder / "volume";
  fs::create_directories(volume);
  if (::mount("tmpfs", volume.c_str(), "tmpfs", 0, "size=8m") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  makeLibrary();
  // Two files of a little over 3 MiB fit into the 8 MiB volume, so the copy may begin. The 3 MiB
  // filler written at the observer's first call brings the need above 9 MiB, and a later write
  // runs out of space.
  writeFile(source / "items" / "b2" / "capture-2.png", patterned(largeFileBytes, 9));
  const fs::path volumeTarget = volume / "MyLibrary.library";
  const auto before = tree(source);
  std::optional<std::system_error> error;
  try {
    Service::relocate(source, volumeTarget, configuration(), FileManager::standard(),
                      [&](const std::string&, std::int64_t) {
                        if (!fs::exists(volume / "filler")) writeFile(volume / "filler", std::string(3 * 1024 * 1024, 'f'));
                      });
  } catch (const std::system_error& thrown) {
    error = thrown;
  } catch (const Failure& failure) {
    // Recorded rather than passed on, so that control still reaches the unmount at the end.
    ADD_FAILURE() << failure.what();
  }
  // The checks from here on are EXPECT and not ASSERT for the same reason, and they come before
  // the unmount because they look inside the volume.
  EXPECT_TRUE(error && error->code().value() == ENOSPC) << (error ? error->what() : "no error");
  EXPECT_EQ(tree(source), before);
  EXPECT_FALSE(fs::exists(volumeTarget));
  EXPECT_TRUE(stagingFolders(volume).empty());
  ::umount2(volume.c_str(), MNT_DETACH);
}

TEST(LibraryRelocationFailureTests, DescriptionsCarryPathAndLimitInPlainDigits) {
  EXPECT_NE(Failure::tooManyEntries(50000).description().find("50000"), std::string::npos);
  // 2147483648 is one more than a signed 32-bit integer holds, so a narrowed limit would show up
  // as another number. Digit grouping such as 50,000 would fail the search above as well.
  EXPECT_NE(Failure::fileTooLarge("items/a/b.png", 2147483648).description().find("2147483648"),
            std::string::npos);
  EXPECT_NE(Failure::fileTooLarge("items/a/b.png", 1).description().find("items/a/b.png"),
            std::string::npos);
  EXPECT_NE(Failure::unsafeEntry("x/link").description().find("x/link"), std::string::npos);
  // Equality has to include the limit; otherwise the inventory test would accept a failure that
  // reports the wrong one.
  EXPECT_NE(Failure::tooManyEntries(1), Failure::tooManyEntries(2));
}

}  // namespace
}  // namespace kvn
