#pragma once

#include <filesystem>
#include <fstream>

#include "KVNCore/Storage/LibraryLock.hpp"
#include "KVNCore/Storage/LibraryLockInfo.hpp"
#include "KVNPlatform/Base/MachineIdentity.hpp"
#include "Support/LibraryItemFixtures.hpp"

namespace kvn::test {

// The lock record of a copy running on another computer ("studio-desktop") since 2023-11-14.
inline LibraryLockInfo anotherMachinesLockRecord() {
  return LibraryLockInfo{.pid = 4242,
                         .hostName = "studio-desktop",
                         .launchedAt = dateAt(1'700'000'000),
                         .appVersion = "1.0",
                         .machineID = "0123456789abcdef0123456789abcdef"};
}

// The lock record of a copy with the process id `pid` running on this computer since
// 2023-11-14.
inline LibraryLockInfo thisMachinesLockRecord(std::int32_t pid) {
  return LibraryLockInfo{.pid = pid,
                         .hostName = MachineIdentity::hostName(),
                         .launchedAt = dateAt(1'700'000'000),
                         .appVersion = "1.0",
                         .machineID = MachineIdentity::machineID()};
}

// Leaves the other computer's record as the lock file of the library folder, which must exist.
inline void writeAnotherMachinesLock(const std::filesystem::path& library) {
  std::ofstream(library / LibraryLock::fileName) << anotherMachinesLockRecord().toJSON().dump();
}

}  // namespace kvn::test
