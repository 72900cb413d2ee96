#pragma once

#include <cstddef>
#include <exception>
#include <functional>

namespace kvn {

// Why the library lock could not be taken. It carries no text for the user; the library view
// model words the refusal. Other failures of taking the lock are passed on as std::system_error
// with the errno value unchanged, or as the file service's error.
class LibraryLockError : public std::exception {
 public:
  enum class Case {
    // Another open file holds the lock: another process, or another LibraryLock object of this
    // process; or the lock file was replaced under every one of the attempts.
    alreadyLocked,
    // The encoded record is too large, or the lock path does not lie in the library folder.
    unsafeLockFile,
    // The entry at the lock path is not a regular file.
    notRegularFile,
  };

  explicit LibraryLockError(Case errorCase) : case_(errorCase) {}

  static LibraryLockError alreadyLocked() { return LibraryLockError(Case::alreadyLocked); }
  static LibraryLockError unsafeLockFile() { return LibraryLockError(Case::unsafeLockFile); }
  static LibraryLockError notRegularFile() { return LibraryLockError(Case::notRegularFile); }

  Case errorCase() const { return case_; }

  // A short English name of the case, for logs and test output only.
  const char* what() const noexcept override;

  bool operator==(const LibraryLockError& other) const { return case_ == other.case_; }

 private:
  Case case_;
};

}  // namespace kvn

template <>
struct std::hash<kvn::LibraryLockError> {
  std::size_t operator()(const kvn::LibraryLockError& error) const noexcept {
    return std::hash<int>()(static_cast<int>(error.errorCase()));
  }
};
