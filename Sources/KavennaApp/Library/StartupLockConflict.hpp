#pragma once

#include <optional>

#include "KVNCore/Storage/LibraryLockInfo.hpp"

namespace kvn {

// Why this process may not write to its library, found when it took the library lock at
// start-up.
struct StartupLockConflict {
  enum class Kind {
    // A running process of this machine holds the lock.
    sameHost,
    // The lock file names another machine, which may still be using the library.
    otherHost,
    // The lock could not be taken or written.
    lockUnavailable,
  };

  Kind kind = Kind::lockUnavailable;
  // The holder's record, for sameHost and otherHost.
  std::optional<LibraryLockInfo> holder = std::nullopt;

  bool operator==(const StartupLockConflict&) const = default;
};

}  // namespace kvn
