#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "KVNCore/Storage/LibraryLockInfo.hpp"

namespace kvn {

// What an existing lock record means for a process that wants to open the library. Pure: it
// touches no file and asks the system nothing but through the liveness test it is given.
namespace LibraryLockPolicy {

// The outcome of the assessment; every case but `acquire` carries the record it was made from.
struct Decision {
  enum class Kind {
    // The recorded holder is gone: take the lock over.
    takeOverStale,
    // Another running instance on this machine holds the library.
    inUseSameHost,
    // The record comes from another machine, which may still be writing through a synchronised
    // folder; the user decides.
    possiblyInUseOtherHost,
    // Nothing stands in the way.
    acquire,
  };

  Kind kind = Kind::acquire;
  std::optional<LibraryLockInfo> record = std::nullopt;

  static Decision takeOverStale(LibraryLockInfo info) { return {Kind::takeOverStale, info}; }
  static Decision inUseSameHost(LibraryLockInfo info) { return {Kind::inUseSameHost, info}; }
  static Decision possiblyInUseOtherHost(LibraryLockInfo info) {
    return {Kind::possiblyInUseOtherHost, info};
  }
  static Decision acquire() { return {Kind::acquire, std::nullopt}; }

  bool operator==(const Decision&) const = default;
};

// What a trial of the lock file's advisory lock found (LibraryLock::probeFileLock()).
enum class FileLockState {
  // No answer: no lock file, a file that cannot be opened, or a file system without the lock.
  unknown,
  // The lock could be taken, so no running process of this machine holds it.
  available,
  // Another open file holds the lock.
  heldElsewhere,
};

// The liveness test of a process id (ProcessLiveness::isProcessAlive in the application).
using ProcessLivenessTest = std::function<bool(std::int32_t pid)>;

// True when the record was written on this machine: the host names are equal (exact text, case
// counts) and the machine identities do not differ. A record or a machine without an identity is
// judged by its host name alone.
bool isFromCurrentMachine(const LibraryLockInfo& record, std::string_view currentHostName,
                          const std::optional<std::string>& currentMachineID);

// The decision for `existing`:
// 1. No record: acquire.
// 2. A record from another machine (another host name, or the same host name with another
//    machine identity): possiblyInUseOtherHost, whatever its process id says.
// 3. A record of this machine is decided by the advisory lock first, because process ids are
//    reused (after a reboot a recorded id may name an unrelated process): when another open
//    file holds the lock, inUseSameHost; when the lock could be taken, the recorded holder is
//    gone and the record is stale.
// 4. Without an answer from the lock: the own process id gives acquire; an id of 0 or below
//    names no process and is stale; otherwise the liveness test decides between inUseSameHost
//    and takeOverStale.
// The liveness test is called only in step 4.
Decision assess(const std::optional<LibraryLockInfo>& existing, std::int32_t currentPID,
                std::string_view currentHostName, const ProcessLivenessTest& isProcessAlive,
                const std::optional<std::string>& currentMachineID, FileLockState fileLock);

}  // namespace LibraryLockPolicy

}  // namespace kvn
