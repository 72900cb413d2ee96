/*
 * Maps each refusal case to a string literal, so asking for the text allocates nothing and cannot
 * throw.
 */
#include "KVNPlatform/Files/AtomicFileIOError.hpp"

namespace kvn {

const char* AtomicFileIOError::what() const noexcept {
  switch (case_) {
    case Case::destinationExists: return "AtomicFileIOError.destinationExists";
    case Case::unsafeDestination: return "AtomicFileIOError.unsafeDestination";
  }
  return "AtomicFileIOError";
}

}  // namespace kvn
