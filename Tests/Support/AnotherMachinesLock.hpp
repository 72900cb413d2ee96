#pragma once

#include <filesystem>
#include <fstream>

#include "KVNCore/Storage/LibraryLock.hpp"
#include "KVNCore/Storage/LibraryLockInfo.hpp"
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

// Leaves that record as the lock file of the library folder, which must exist.
inline void writeAnotherMachinesLock(const std::filesystem::path& library) {
  std::ofstream(library / LibraryLock::fileName) << anotherMachinesLockRecord().toJSON().dump();
}

}  // namespace kvn::test
