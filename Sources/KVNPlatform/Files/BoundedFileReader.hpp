#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "KVNPlatform/Files/BoundedFileReaderError.hpp"
#include "KVNPlatform/Files/RootFolder.hpp"

namespace kvn {

// Reading a stored record or text with a size limit: a symbolic link or anything but a regular
// file is refused, and no more than the limit plus one byte is ever held in memory. Reads make
// their own system calls (they change nothing, so they are not routed through FileManager).
namespace BoundedFileReader {

// The whole content of the regular file at `path`, at most `maximumBytes` bytes.
// Throws BoundedFileReaderError::maximumBytesExceeded(maximumBytes) when the file holds more,
// or when the limit is negative or the largest 64-bit value; notRegularFile for a folder, pipe
// or device; std::system_error with the errno value when the open (a symbolic link as the last
// component included), fstat or a read fails.
std::vector<std::uint8_t> read(const std::filesystem::path& path, std::int64_t maximumBytes);
// The same for `relative` beneath an opened folder, resolved by RootFolder's rules: a symbolic
// link anywhere on the way is refused (ELOOP), not only as the last component.
std::vector<std::uint8_t> read(const RootFolder& root, const std::filesystem::path& relative,
                               std::int64_t maximumBytes);

}  // namespace BoundedFileReader

}  // namespace kvn
