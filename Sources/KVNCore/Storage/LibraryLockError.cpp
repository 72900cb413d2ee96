/*
 * Gives each error case a fixed string literal, so what() allocates nothing and its pointer
 * outlives the error object.
 */
#include "KVNCore/Storage/LibraryLockError.hpp"

namespace kvn {

const char* LibraryLockError::what() const noexcept {
  switch (case_) {
    case Case::alreadyLocked:
      return "LibraryLockError.alreadyLocked";
    case Case::unsafeLockFile:
      return "LibraryLockError.unsafeLockFile";
    case Case::notRegularFile:
      return "LibraryLockError.notRegularFile";
  }
  return "LibraryLockError";
}

}  // namespace kvn
