#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "KVNCore/Storage/LibraryLock.hpp"
#include "KVNCore/Storage/LibraryLockError.hpp"
#include "KVNCore/Storage/LibraryLockPolicy.hpp"
#include "KVNPlatform/Base/MachineIdentity.hpp"
#include "KVNPlatform/Base/ProcessLiveness.hpp"
#include "Support/FreshProcess.hpp"
#include "Support/KillableChild.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace kvn {
namespace {

namespace fs = std::filesystem;
using LibraryLockPolicy::Decision;
using LibraryLockPolicy::FileLockState;

// The environment that tells the child which library to lock and where to report.
constexpr const char* libraryVariable = "KVN_LOCK_TEST_LIBRARY";
constexpr const char* readyVariable = "KVN_LOCK_TEST_READY";
constexpr const char* childTestName = "LibraryLockChild.HoldsTheLockUntilKilled";

// How long the parent waits for the child to hold the lock: a loaded test machine starts a
// process in well under a second, so this is only a bound against hanging.
constexpr auto childStartLimit = std::chrono::seconds(20);
// How long the child holds the lock if nobody kills it: longer than any parent needs, short
// enough that a parent that died cannot leave the child behind for long.
constexpr auto childHoldLimit = std::chrono::seconds(60);

LibraryLockInfo ownRecord(std::int32_t pid) {
  return LibraryLockInfo{.pid = pid,
                         .hostName = MachineIdentity::hostName(),
                         .launchedAt = std::chrono::time_point_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now()),
                         .appVersion = "dev",
                         .machineID = MachineIdentity::machineID()};
}

// Run only as the child of the test below: takes the lock, reports that it holds it, and
// waits to be killed.
TEST(LibraryLockChild, HoldsTheLockUntilKilled) {
  const char* library = std::getenv(libraryVariable);
  const char* ready = std::getenv(readyVariable);
  if (!test::FreshProcess::isChild() || !library || !ready) {
    GTEST_SKIP() << "runs only as the child of the two-process lock test";
  }
  LibraryLock lock{fs::path(library)};
  lock.acquire(ownRecord(static_cast<std::int32_t>(::getpid())));
  std::ofstream(ready) << "locked";
  std::this_thread::sleep_for(childHoldLimit);
}

TEST(LibraryLockTwoProcesses, RefusedWhileHeldAndTakenOverOnceTheHolderIsKilled) {
  if (test::FreshProcess::isChild()) GTEST_SKIP() << "runs only in the parent";
  test::TemporaryDirectory temporary;
  const fs::path library = temporary / "Library";
  const fs::path ready = temporary / "ready";
  const std::int32_t ownPID = static_cast<std::int32_t>(::getpid());
  const std::string hostName = MachineIdentity::hostName();
  const auto machineID = MachineIdentity::machineID();

  test::KillableChild child(childTestName,
                           {{libraryVariable, library.string()}, {readyVariable, ready.string()}});
  ASSERT_TRUE(child.waitUntilReady(ready, childStartLimit, std::chrono::milliseconds(20))) << "the child did not take the lock";
  const std::int32_t childPID = static_cast<std::int32_t>(child.pid());

  LibraryLock lock(library);
  const auto held = lock.readExistingLock();
  ASSERT_TRUE(held);
  EXPECT_EQ(held->pid, childPID);
  EXPECT_EQ(lock.probeFileLock(), FileLockState::heldElsewhere);
  EXPECT_EQ(LibraryLockPolicy::assess(held, ownPID, hostName, ProcessLiveness::isProcessAlive,
                                      machineID, lock.probeFileLock()),
            Decision::inUseSameHost(*held));
  try {
    lock.acquire(ownRecord(ownPID));
    ADD_FAILURE() << "the lock was taken from a running holder";
  } catch (const LibraryLockError& error) {
    EXPECT_EQ(error.errorCase(), LibraryLockError::Case::alreadyLocked);
  }
  EXPECT_EQ(lock.readExistingLock(), held);

  child.killAndReap();

  // The record outlives its process and still names the dead pid; the kernel dropped the lock.
  const auto stale = lock.readExistingLock();
  EXPECT_EQ(stale, held);
  EXPECT_EQ(lock.probeFileLock(), FileLockState::available);
  // Even when the pid has been given to another process since (after a reboot, say), the free
  // lock shows that the recorded holder is gone.
  const auto everyPIDRuns = [](std::int32_t) { return true; };
  EXPECT_EQ(LibraryLockPolicy::assess(stale, ownPID, hostName, everyPIDRuns, machineID,
                                      lock.probeFileLock()),
            Decision::takeOverStale(*held));

  lock.acquire(ownRecord(ownPID));
  EXPECT_EQ(lock.readExistingLock()->pid, ownPID);
  lock.releaseIfOwned(ownPID, hostName);
  EXPECT_FALSE(fs::exists(lock.lockFileURL()));
}

}  // namespace
}  // namespace kvn
