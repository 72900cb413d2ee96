#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "KVNCore/Records/KVNDateFormat.hpp"
#include "KVNCore/Storage/LibraryLockPolicy.hpp"

namespace kvn {
namespace {

using LibraryLockPolicy::Decision;
using LibraryLockPolicy::FileLockState;

constexpr std::int32_t ownPID = 4242;
constexpr const char* ownHost = "studio";
constexpr const char* ownMachine = "0123456789abcdef0123456789abcdef";
constexpr const char* otherMachine = "fedcba9876543210fedcba9876543210";
// Process ids the liveness test below reports as running.
const std::set<std::int32_t> runningPIDs = {ownPID, 100, 0, -1};

LibraryLockInfo record(std::int32_t pid, std::string host,
                       std::optional<std::string> machine = ownMachine) {
  return LibraryLockInfo{.pid = pid,
                         .hostName = std::move(host),
                         .launchedAt = KVNDateFormat::date("2026-03-01T09:30:00Z").value(),
                         .appVersion = "1.4",
                         .machineID = std::move(machine)};
}

TEST(LibraryLockPolicy, DecisionTable) {
  struct Case {
    const char* name;
    std::optional<LibraryLockInfo> existing;
    std::optional<std::string> currentMachine;
    FileLockState fileLock;
    Decision::Kind expected;
    bool asksLiveness;
  };
  const Case cases[] = {
      {"no record", std::nullopt, ownMachine, FileLockState::unknown, Decision::Kind::acquire,
       false},
      // Without an answer from the advisory lock, the process id decides.
      {"own pid", record(ownPID, ownHost), ownMachine, FileLockState::unknown,
       Decision::Kind::acquire, false},
      {"running pid", record(100, ownHost), ownMachine, FileLockState::unknown,
       Decision::Kind::inUseSameHost, true},
      {"dead pid", record(200, ownHost), ownMachine, FileLockState::unknown,
       Decision::Kind::takeOverStale, true},
      // kill(0, 0) and kill(-1, 0) succeed (process group, every process), so such ids must
      // never reach the liveness test.
      {"pid 0", record(0, ownHost), ownMachine, FileLockState::unknown,
       Decision::Kind::takeOverStale, false},
      {"pid -1", record(-1, ownHost), ownMachine, FileLockState::unknown,
       Decision::Kind::takeOverStale, false},
      // The advisory lock decides first on this machine: a reused process id does not keep a
      // dead holder's record alive, and a holder is running whatever its record says.
      {"lock free, pid reused", record(100, ownHost), ownMachine, FileLockState::available,
       Decision::Kind::takeOverStale, false},
      {"lock free, own pid", record(ownPID, ownHost), ownMachine, FileLockState::available,
       Decision::Kind::takeOverStale, false},
      {"lock held, dead pid", record(200, ownHost), ownMachine, FileLockState::heldElsewhere,
       Decision::Kind::inUseSameHost, false},
      {"lock held, pid 0", record(0, ownHost), ownMachine, FileLockState::heldElsewhere,
       Decision::Kind::inUseSameHost, false},
      // Another machine: its process ids and our advisory lock say nothing about it.
      {"other host, pid running here", record(100, "laptop"), ownMachine, FileLockState::unknown,
       Decision::Kind::possiblyInUseOtherHost, false},
      {"other host, lock free here", record(200, "laptop"), ownMachine, FileLockState::available,
       Decision::Kind::possiblyInUseOtherHost, false},
      {"other host, pid 0", record(0, "laptop"), ownMachine, FileLockState::unknown,
       Decision::Kind::possiblyInUseOtherHost, false},
      {"host name differs in case", record(100, "Studio"), ownMachine, FileLockState::unknown,
       Decision::Kind::possiblyInUseOtherHost, false},
      {"same host name, other machine", record(200, ownHost, otherMachine), ownMachine,
       FileLockState::available, Decision::Kind::possiblyInUseOtherHost, false},
      {"same host name, other machine, own pid", record(ownPID, ownHost, otherMachine), ownMachine,
       FileLockState::unknown, Decision::Kind::possiblyInUseOtherHost, false},
      // A side without an identity (an older record, a machine without one) is judged by its
      // host name alone.
      {"record without identity", record(200, ownHost, std::nullopt), ownMachine,
       FileLockState::unknown, Decision::Kind::takeOverStale, true},
      {"machine without identity", record(100, ownHost), std::nullopt, FileLockState::unknown,
       Decision::Kind::inUseSameHost, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool asked = false;
    const auto isProcessAlive = [&](std::int32_t pid) {
      asked = true;
      return runningPIDs.contains(pid);
    };
    const Decision decision = LibraryLockPolicy::assess(c.existing, ownPID, ownHost, isProcessAlive,
                                                        c.currentMachine, c.fileLock);
    EXPECT_EQ(decision.kind, c.expected);
    // Every decision but acquire carries the record it was made from.
    if (c.expected == Decision::Kind::acquire) {
      EXPECT_EQ(decision.record, std::nullopt);
    } else {
      EXPECT_EQ(decision.record, c.existing);
    }
    EXPECT_EQ(asked, c.asksLiveness);
  }
}

}  // namespace
}  // namespace kvn
