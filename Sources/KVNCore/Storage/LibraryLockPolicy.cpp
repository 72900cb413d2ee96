/*
 * Turns a lock record, this machine's identity and the lock probe's answer into one decision. The
 * tests run from the strongest evidence to the weakest, and the first that settles the matter
 * returns.
 */
#include "KVNCore/Storage/LibraryLockPolicy.hpp"

namespace kvn::LibraryLockPolicy {

bool isFromCurrentMachine(const LibraryLockInfo& record, std::string_view currentHostName,
                          const std::optional<std::string>& currentMachineID) {
  if (record.hostName != currentHostName) return false;
  return !(record.machineID && currentMachineID && *record.machineID != *currentMachineID);
}

Decision assess(const std::optional<LibraryLockInfo>& existing, std::int32_t currentPID,
                std::string_view currentHostName, const ProcessLivenessTest& isProcessAlive,
                const std::optional<std::string>& currentMachineID, FileLockState fileLock) {
  if (!existing) return Decision::acquire();
  const LibraryLockInfo& record = *existing;
  // This test comes first because the lock state and the process ids below describe this machine
  // only.
  if (!isFromCurrentMachine(record, currentHostName, currentMachineID)) {
    return Decision::possiblyInUseOtherHost(record);
  }
  switch (fileLock) {
    case FileLockState::heldElsewhere:
      return Decision::inUseSameHost(record);
    case FileLockState::available:
      return Decision::takeOverStale(record);
    case FileLockState::unknown:
      break;
  }
  // This process is itself alive, so the liveness test would report its own record as in use.
  if (record.pid == currentPID) return Decision::acquire();
  // POSIX calls such as kill() read ids of 0 and below as process groups.
  if (record.pid <= 0) return Decision::takeOverStale(record);
  return isProcessAlive(record.pid) ? Decision::inUseSameHost(record)
                                    : Decision::takeOverStale(record);
}

}  // namespace kvn::LibraryLockPolicy
