/*
 * Formats the message once, at construction, so the noexcept what() only hands out stored text; a
 * limit of 10 ends it with "maximumBytesExceeded(10)".
 */
#include "KVNPlatform/Files/BoundedFileReaderError.hpp"

#include <fmt/format.h>

namespace kvn {

BoundedFileReaderError::BoundedFileReaderError(Case errorCase, std::int64_t limit)
    : case_(errorCase), limit_(limit) {
  message_ = errorCase == Case::maximumBytesExceeded
                 ? fmt::format("BoundedFileReaderError.maximumBytesExceeded({})", limit)
                 : std::string("BoundedFileReaderError.notRegularFile");
}

}  // namespace kvn
