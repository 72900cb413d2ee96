#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace kvn {

// Why a bounded read was refused. It carries no text for the user; the callers word it. Failures
// of the system calls themselves are passed on as std::system_error with the errno value.
class BoundedFileReaderError : public std::exception {
 public:
  enum class Case {
    // The file holds more bytes than the limit, or the limit itself is unusable; `limit()` is
    // the limit the caller passed, not the size of the file.
    maximumBytesExceeded,
    // The opened entry is not a regular file (a folder, a pipe, a device).
    notRegularFile,
  };

  static BoundedFileReaderError maximumBytesExceeded(std::int64_t limit) {
    return BoundedFileReaderError(Case::maximumBytesExceeded, limit);
  }
  static BoundedFileReaderError notRegularFile() {
    return BoundedFileReaderError(Case::notRegularFile, 0);
  }

  Case errorCase() const { return case_; }
  // The caller's limit for `maximumBytesExceeded`, else 0.
  std::int64_t limit() const { return limit_; }

  // A short English text of the case and payload, for logs and test output only.
  const char* what() const noexcept override { return message_.c_str(); }

  bool operator==(const BoundedFileReaderError& other) const {
    return case_ == other.case_ && limit_ == other.limit_;
  }

 private:
  BoundedFileReaderError(Case errorCase, std::int64_t limit);

  Case case_;
  std::int64_t limit_;
  std::string message_;
};

}  // namespace kvn
