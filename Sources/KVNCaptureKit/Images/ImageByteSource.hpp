#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>

namespace kvn {

// Random access to the bytes of an image, in memory or in a file, for the header inspection.
// The inspection reads a few small pieces at a time; a file source keeps one window of the file
// buffered, so walking a chain of small blocks costs few system calls and never loads the file.
class ImageByteSource {
 public:
  virtual ~ImageByteSource() = default;

  // The number of bytes available.
  virtual std::int64_t size() const = 0;

  // Copies `destination.size()` bytes starting at `offset` into `destination`. False when the
  // range does not lie wholly inside the source or the read fails.
  virtual bool read(std::int64_t offset, std::span<std::uint8_t> destination) = 0;

  // A source over bytes the caller keeps alive for the source's lifetime.
  static std::unique_ptr<ImageByteSource> memory(std::span<const std::uint8_t> bytes);

  // A source over the regular file at `path`, or none when the file cannot be opened, is a
  // symbolic link (as the last component), is anything but a regular file, or holds fewer than
  // 1 or more than `maximumFileBytes` bytes. The file is opened without following a link and
  // checked on the opened descriptor, so it cannot be swapped between the check and the reads.
  static std::unique_ptr<ImageByteSource> openFile(const std::filesystem::path& path,
                                                   std::int64_t maximumFileBytes);
};

}  // namespace kvn
