#pragma once

#include <exception>

namespace kvn {

// Why an atomic write or copy was refused before anything reached the destination. It carries
// no text: the callers word the failure for the user. Other failures of these operations are
// passed on as std::system_error.
class AtomicFileIOError : public std::exception {
 public:
  enum class Case {
    // An exclusive write found an entry (of any kind) already at the destination.
    destinationExists,
    // The destination is a symbolic link or an entry of the wrong kind; also the source of a
    // copy that is a symbolic link or not a copyable kind.
    unsafeDestination,
  };

  explicit AtomicFileIOError(Case errorCase) : case_(errorCase) {}

  static AtomicFileIOError destinationExists() { return AtomicFileIOError(Case::destinationExists); }
  static AtomicFileIOError unsafeDestination() { return AtomicFileIOError(Case::unsafeDestination); }

  Case errorCase() const { return case_; }

  // A short English name of the case, for logs and test output only.
  const char* what() const noexcept override;

  bool operator==(const AtomicFileIOError& other) const { return case_ == other.case_; }

 private:
  Case case_;
};

}  // namespace kvn
