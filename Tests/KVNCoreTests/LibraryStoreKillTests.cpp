#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "KVNCore/Library/CaptureFileNaming.hpp"
#include "KVNCore/Library/CaptureTextFileNaming.hpp"
#include "KVNCore/Storage/LibraryLock.hpp"
#include "KVNCore/Storage/LibraryLockPolicy.hpp"
#include "KVNCore/Records/LibraryPathPolicy.hpp"
#include "KVNCore/Library/LibraryStore.hpp"
#include "KVNPlatform/Base/MachineIdentity.hpp"
#include "KVNPlatform/Base/ProcessLiveness.hpp"
#include "Support/FreshProcess.hpp"
#include "Support/KillableChild.hpp"
#include "Support/LibraryItemFixtures.hpp"
#include "Support/TemporaryDirectory.hpp"

// A writer process that dies at any moment (SIGKILL gives it no chance to tidy up) must leave a
// library that the next process can open as it is: every record readable, every file a record
// names present, no generation number given twice, and the lock free for the next holder.
//
// The parent runs this test program again as a child that takes the library lock and ingests
// captures in a loop, kills it after a random delay, checks the library, and starts the next
// child on the same folder.

namespace kvn {
namespace {

namespace fs = std::filesystem;
using LibraryLockPolicy::Decision;
using LibraryLockPolicy::FileLockState;

constexpr const char* libraryVariable = "KVN_KILL_TEST_LIBRARY";
constexpr const char* readyVariable = "KVN_KILL_TEST_READY";
constexpr const char* errorVariable = "KVN_KILL_TEST_ERROR";
constexpr const char* roundVariable = "KVN_KILL_TEST_ROUND";
constexpr const char* childTestName = "LibraryStoreKillChild.IngestsUntilKilled";

// The seed of the kill delays and of the children's choice of attempts. Fixed, so that a
// failure can be replayed; it is printed with every failure.
constexpr std::uint32_t kSeed = 20'240'611;
// Enough kills to land in every step of an ingest (image, text, Open Graph image, favicon,
// record, removal of a replaced favicon) several times, few enough to stay within a few seconds.
constexpr int kKills = 15;
// The longest random delay between the child holding the lock and its kill. An ingest with its
// flushes takes a few milliseconds, so a child gets through several before it dies.
constexpr int kMaximumKillDelayMilliseconds = 60;
// A bound against a hung child or a child that never starts; never reached in a passing run.
constexpr auto kChildStartLimit = std::chrono::seconds(20);
// How long a child ingests if nobody kills it: far beyond any kill delay, short enough that a
// child whose parent died goes away soon.
constexpr auto kChildRunLimit = std::chrono::seconds(30);
// The pages the children capture; few, so that items collect many generations.
const std::vector<std::string> kURLs = {"https://example.com/news/one",
                                        "https://example.com/news/two", "https://example.org/",
                                        "https://example.jp/記事"};

// The kinds of attempt a child ingests, so that every file kind is written and a favicon is
// replaced (and the old one removed after the save) now and then.
CaptureAttempt attemptOfKind(int kind, std::int64_t serial) {
  const std::string tag = std::to_string(serial);
  const Date when = test::dateAt(1'700'000'000 + serial);
  switch (kind) {
    case 0: {
      CaptureAttempt attempt = test::succeededAttempt(when, "pc-" + tag);
      attempt.bodyText = "本文 " + tag + " body text";
      attempt.ogImageData = test::bytesOf("og-" + tag);
      attempt.faviconData = test::bytesOf("icon-" + tag);
      attempt.attemptedVariantWidths = {ResponsiveWidth::tablet, ResponsiveWidth::sp};
      attempt.variants = {CaptureVariantImage{ResponsiveWidth::tablet, test::bytesOf("tab-" + tag),
                                              CaptureFormat::png, 768, 5000, 1.0},
                          CaptureVariantImage{ResponsiveWidth::sp, test::bytesOf("sp-" + tag),
                                              CaptureFormat::png, 390, 9000, 1.0}};
      return attempt;
    }
    case 1: {
      CaptureAttempt attempt = test::failedAttempt(when);
      attempt.ogImageData = test::bytesOf("og-failed-" + tag);
      return attempt;
    }
    default: {
      CaptureAttempt attempt = test::succeededAttempt(when, "pc-" + tag);
      attempt.bodyText = "Text " + tag;
      return attempt;
    }
  }
}

LibraryLockInfo recordOf(std::int32_t pid) {
  return LibraryLockInfo{.pid = pid,
                         .hostName = MachineIdentity::hostName(),
                         .launchedAt = std::chrono::time_point_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now()),
                         .appVersion = "dev",
                         .machineID = MachineIdentity::machineID()};
}

void reportChildError(const std::string& message) {
  if (const char* file = std::getenv(errorVariable)) std::ofstream(file) << message;
}

// Run only as a child of the test below: decides on the existing lock record as the application
// does, takes the lock, reports that it holds it, and ingests until it is killed. Any error ends
// it at once with the error written to the error file.
TEST(LibraryStoreKillChild, IngestsUntilKilled) {
  const char* library = std::getenv(libraryVariable);
  const char* ready = std::getenv(readyVariable);
  const char* round = std::getenv(roundVariable);
  if (!test::FreshProcess::isChild() || !library || !ready || !round) {
    GTEST_SKIP() << "runs only as the child of the kill test";
  }
  const auto ownPID = static_cast<std::int32_t>(::getpid());
  LibraryLock lock{fs::path(library)};
  const auto existing = lock.readExistingLock();
  const Decision decision = LibraryLockPolicy::assess(
      existing, ownPID, MachineIdentity::hostName(), ProcessLiveness::isProcessAlive,
      MachineIdentity::machineID(), lock.probeFileLock());
  if (decision.kind != Decision::Kind::acquire && decision.kind != Decision::Kind::takeOverStale) {
    reportChildError("the lock of the killed child was not seen as stale");
    std::_Exit(1);
  }
  try {
    lock.acquire(recordOf(ownPID));
  } catch (const std::exception& error) {
    reportChildError(std::string("the lock was not taken over: ") + error.what());
    std::_Exit(1);
  }
  std::ofstream(ready) << "locked";

  const int roundNumber = std::atoi(round);
  std::mt19937 random(kSeed + static_cast<std::uint32_t>(roundNumber));
  LibraryStore store{fs::path(library)};
  const auto deadline = std::chrono::steady_clock::now() + kChildRunLimit;
  for (std::int64_t serial = roundNumber * 100'000; std::chrono::steady_clock::now() < deadline;
       ++serial) {
    const std::string& url = kURLs[random() % kURLs.size()];
    try {
      store.ingest(url, attemptOfKind(static_cast<int>(random() % 3), serial));
    } catch (const std::exception& error) {
      reportChildError("ingest " + std::to_string(serial) + " of " + url +
                       " failed: " + error.what());
      std::_Exit(1);
    }
  }
}

// What the checks after one kill found, for the final sanity check.
struct LibraryCensus {
  std::size_t items = 0;
  std::size_t generations = 0;
};

// The checks after a kill: every item folder that holds a record yields an item through the
// store's own reading; a folder without one (a new item killed before its first save) holds only
// leftover files; every file a record names exists; no number is given to two generations; the
// body text of the item is the text file of its latest successful generation.
void expectConsistentLibrary(const fs::path& library, LibraryCensus& census) {
  census = LibraryCensus{};
  const LibraryStore store(library);
  std::size_t folders = 0;
  std::size_t foldersWithoutRecord = 0;
  for (const auto& entry : fs::directory_iterator(library / "items")) {
    if (entry.path().filename().string().starts_with(".")) continue;
    ASSERT_TRUE(entry.is_directory()) << entry.path();
    ++folders;
    const std::string id = entry.path().filename().string();
    if (!fs::exists(fs::symlink_status(entry.path() / "metadata.json"))) {
      ++foldersWithoutRecord;
      continue;
    }
    std::optional<ItemMetadata> loadedItem;
    try {
      loadedItem = store.loadItem(id);
    } catch (const std::exception& error) {
      ADD_FAILURE() << id << ": the record does not load: " << error.what();
      continue;
    }
    const ItemMetadata& item = *loadedItem;
    ++census.items;
    census.generations += item.captures.size();

    for (const std::string& name : LibraryPathPolicy::fileReferences(item)) {
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(entry.path() / name)))
          << id << " names the missing file " << name;
    }
    std::set<std::int64_t> numbers;
    for (const CaptureGeneration& generation : item.captures) {
      if (!generation.path) continue;
      const std::int64_t number = CaptureFileNaming::generation(*generation.path);
      EXPECT_TRUE(numbers.insert(number).second)
          << id << " gives generation number " << number << " twice";
    }
    const auto latest = item.latestSuccessfulGeneration();
    EXPECT_EQ(item.capture.pcPath, latest ? latest->path : std::nullopt) << id;
    if (item.content && item.content->bodyText && latest) {
      const auto textName = CaptureTextFileNaming::fileName(*latest);
      ASSERT_TRUE(textName);
      EXPECT_EQ(test::fileText(entry.path() / *textName), *item.content->bodyText)
          << id << ": the body text file of the latest generation";
    }
  }
  const LibraryStore::LoadResult loaded = store.loadAllItems();
  EXPECT_EQ(loaded.items.size(), folders - foldersWithoutRecord);
  EXPECT_EQ(static_cast<std::size_t>(loaded.unreadableCount()), foldersWithoutRecord);
  EXPECT_FALSE(loaded.limitReached);
}

TEST(LibraryStoreKill, AWriterKilledAtRandomMomentsLeavesAConsistentLibraryAndAFreeLock) {
  if (test::FreshProcess::isChild()) GTEST_SKIP() << "runs only in the parent";
  SCOPED_TRACE("kill test seed " + std::to_string(kSeed));
  test::TemporaryDirectory temporary;
  const fs::path library = temporary / "Library";
  std::mt19937 random(kSeed);
  std::uniform_int_distribution<int> delay(0, kMaximumKillDelayMilliseconds);
  LibraryCensus census;

  for (int round = 0; round < kKills; ++round) {
    const int delayMilliseconds = delay(random);
    SCOPED_TRACE("kill " + std::to_string(round + 1) + " after " +
                 std::to_string(delayMilliseconds) + " ms");
    const fs::path ready = temporary / ("ready-" + std::to_string(round));
    const fs::path error = temporary / ("error-" + std::to_string(round));
    test::KillableChild child(childTestName, {{libraryVariable, library.string()},
                                              {readyVariable, ready.string()},
                                              {errorVariable, error.string()},
                                              {roundVariable, std::to_string(round)}});
    // The child takes the lock over from the killed one before it writes anything.
    ASSERT_TRUE(child.waitUntilReady(ready, kChildStartLimit, std::chrono::milliseconds(2)))
        << "the child did not take the lock: " << test::fileText(error);
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMilliseconds));
    const auto childPID = static_cast<std::int32_t>(child.pid());
    ASSERT_TRUE(child.killAndReap()) << "the child ended by itself: " << test::fileText(error);

    // The record outlives its process; the kernel dropped the advisory lock with it.
    LibraryLock lock(library);
    const auto record = lock.readExistingLock();
    ASSERT_TRUE(record);
    EXPECT_EQ(record->pid, childPID);
    EXPECT_EQ(lock.probeFileLock(), FileLockState::available);

    if (fs::exists(library / "items")) expectConsistentLibrary(library, census);
    if (::testing::Test::HasFatalFailure()) return;
  }

  // The children got work done, or the kills proved nothing.
  EXPECT_GT(census.items, 0u);
  EXPECT_GT(census.generations, census.items);

  // After the last kill this process takes the lock over as well.
  LibraryLock lock(library);
  const auto ownPID = static_cast<std::int32_t>(::getpid());
  const auto stale = lock.readExistingLock();
  EXPECT_EQ(LibraryLockPolicy::assess(stale, ownPID, MachineIdentity::hostName(),
                                      ProcessLiveness::isProcessAlive, MachineIdentity::machineID(),
                                      lock.probeFileLock()),
            Decision::takeOverStale(*stale));
  lock.acquire(recordOf(ownPID));
  lock.releaseIfOwned(ownPID, MachineIdentity::hostName());
}

// ---- Kills during first ingests and permanent deletions ----

constexpr const char* churnChildTestName = "LibraryStoreKillChild.CreatesAndDeletesItemsUntilKilled";
// Kills of the churning child; the issue that made new item folders appear in one step saw a
// folder without a record after 1 to 7 of every 200 kills.
constexpr int kChurnKills = 200;
// A child gets through a new item or a deletion every few milliseconds; most kills land inside
// one of them.
constexpr int kMaximumChurnKillDelayMilliseconds = 12;

// Run only as a child of the test below: makes new items (every file kind, so that building one
// takes a while) and deletes every other one for good, until it is killed.
TEST(LibraryStoreKillChild, CreatesAndDeletesItemsUntilKilled) {
  const char* library = std::getenv(libraryVariable);
  const char* ready = std::getenv(readyVariable);
  const char* round = std::getenv(roundVariable);
  if (!test::FreshProcess::isChild() || !library || !ready || !round) {
    GTEST_SKIP() << "runs only as the child of the kill test";
  }
  std::ofstream(ready) << "started";
  const int roundNumber = std::atoi(round);
  LibraryStore store{fs::path(library)};
  // An empty list of known items: every ingest makes a new item without scanning the folder.
  const std::vector<ItemMetadata> noKnownItems;
  const auto deadline = std::chrono::steady_clock::now() + kChildRunLimit;
  for (std::int64_t serial = roundNumber * 100'000; std::chrono::steady_clock::now() < deadline;
       ++serial) {
    const std::string url = "https://example.com/item/" + std::to_string(serial);
    try {
      const ItemMetadata item = store.ingest(url, attemptOfKind(0, serial), std::nullopt,
                                             &noKnownItems);
      if (serial % 2 == 0) store.deleteItemPermanently(item.id);
    } catch (const std::exception& error) {
      reportChildError("item " + std::to_string(serial) + " failed: " + error.what());
      std::_Exit(1);
    }
  }
}

TEST(LibraryStoreKill, KillsDuringFirstIngestsAndPermanentDeletionsLeaveNoFolderWithoutRecord) {
  if (test::FreshProcess::isChild()) GTEST_SKIP() << "runs only in the parent";
  SCOPED_TRACE("kill test seed " + std::to_string(kSeed));
  test::TemporaryDirectory temporary;
  const fs::path library = temporary / "Library";
  std::mt19937 random(kSeed);
  std::uniform_int_distribution<int> delay(0, kMaximumChurnKillDelayMilliseconds);
  int killsLeavingLeftovers = 0;
  std::set<std::string> foldersWithoutRecord;

  for (int round = 0; round < kChurnKills; ++round) {
    const int delayMilliseconds = delay(random);
    SCOPED_TRACE("kill " + std::to_string(round + 1) + " after " +
                 std::to_string(delayMilliseconds) + " ms");
    const fs::path ready = temporary / ("ready-" + std::to_string(round));
    const fs::path error = temporary / ("error-" + std::to_string(round));
    test::KillableChild child(churnChildTestName, {{libraryVariable, library.string()},
                                                   {readyVariable, ready.string()},
                                                   {errorVariable, error.string()},
                                                   {roundVariable, std::to_string(round)}});
    ASSERT_TRUE(child.waitUntilReady(ready, kChildStartLimit, std::chrono::milliseconds(1)))
        << "the child did not start: " << test::fileText(error);
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMilliseconds));
    ASSERT_TRUE(child.killAndReap()) << "the child ended by itself: " << test::fileText(error);
    if (!fs::exists(library / "items")) continue;

    // The next start sweeps the leftovers of interrupted writes; an age of 0 stands for a start
    // long enough after the kill.
    bool leftovers = false;
    for (const auto& entry : fs::directory_iterator(library / "items")) {
      leftovers = leftovers || entry.path().filename().string().starts_with(".tmp-");
    }
    killsLeavingLeftovers += leftovers ? 1 : 0;
    const LibraryStore store(library);
    store.sweepStaleTemporaryFiles(std::chrono::seconds(0));
    for (const auto& entry : fs::directory_iterator(library / "items")) {
      const std::string name = entry.path().filename().string();
      EXPECT_FALSE(name.starts_with(".")) << name << " survived the sweep";
      if (!fs::exists(fs::symlink_status(entry.path() / "metadata.json"))) {
        if (foldersWithoutRecord.insert(name).second) ADD_FAILURE() << name << " has no record";
      }
    }
    EXPECT_EQ(store.loadAllItems().unreadableCount(),
              static_cast<std::int64_t>(foldersWithoutRecord.size()));
    if (::testing::Test::HasFatalFailure()) return;
  }
  std::cout << "kills: " << kChurnKills << ", leaving leftovers before the sweep: "
            << killsLeavingLeftovers << ", folders without record: " << foldersWithoutRecord.size()
            << "\n";
  // The kills landed inside the building or removal of item folders, or they proved nothing.
  EXPECT_GT(killsLeavingLeftovers + static_cast<int>(foldersWithoutRecord.size()), 0);
  EXPECT_TRUE(foldersWithoutRecord.empty());
}

}  // namespace
}  // namespace kvn
