/*
 * Serves image bytes by offset, either from a span in memory or from an open file. Both sources
 * test the requested range against their size first, so a read that returns true has filled the
 * whole destination. The file source answers small reads from one buffered window, which it
 * refills at the requested offset on a miss, and sends larger reads straight to the descriptor.
 * The factory functions choose the source; the file one checks the opened descriptor before
 * handing over its ownership.
 */
#include "KVNCaptureKit/Images/ImageByteSource.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace kvn {

namespace {

class MemoryByteSource final : public ImageByteSource {
 public:
  explicit MemoryByteSource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::int64_t size() const override { return static_cast<std::int64_t>(bytes_.size()); }

  bool read(std::int64_t offset, std::span<std::uint8_t> destination) override {
    const auto length = static_cast<std::int64_t>(destination.size());
    // Comparing the length with the bytes left, instead of adding it to the offset, keeps a huge
    // offset from overflowing. An offset equal to the size passes for an empty read.
    if (offset < 0 || offset > size() || length > size() - offset) return false;
    // An empty span may hold a null pointer, which memcpy must not be given even for zero bytes.
    if (length > 0) std::memcpy(destination.data(), bytes_.data() + offset, destination.size());
    return true;
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

class FileByteSource final : public ImageByteSource {
 public:
  // Takes ownership of the descriptor and closes it on destruction; copying is deleted because a
  // second owner would close it again.
  FileByteSource(int descriptor, std::int64_t size) : descriptor_(descriptor), size_(size) {}
  ~FileByteSource() override { ::close(descriptor_); }
  FileByteSource(const FileByteSource&) = delete;
  FileByteSource& operator=(const FileByteSource&) = delete;

  std::int64_t size() const override { return size_; }

  bool read(std::int64_t offset, std::span<std::uint8_t> destination) override {
    const auto length = static_cast<std::int64_t>(destination.size());
    if (offset < 0 || offset > size_ || length > size_ - offset) return false;
    if (length == 0) return true;
    if (length > windowBytes) return readDirect(offset, destination);
    // The window starts out empty, so the first non-empty read misses. With a full window at 1000,
    // covering up to 66536, a read of 10 bytes at 66530 ends at 66540 and refills from 66530.
    if (offset < windowOffset_ ||
        offset + length > windowOffset_ + static_cast<std::int64_t>(window_.size())) {
      if (!fillWindow(offset)) return false;
      if (offset + length > windowOffset_ + static_cast<std::int64_t>(window_.size())) {
        return false;
      }
    }
    std::memcpy(destination.data(), window_.data() + (offset - windowOffset_),
                destination.size());
    return true;
  }

 private:
  // Header structures are small; 64 KiB covers any of them and a run of GIF sub-blocks at once.
  static constexpr std::int64_t windowBytes = 64 * 1024;

  bool fillWindow(std::int64_t offset) {
    const std::int64_t length = std::min(windowBytes, size_ - offset);
    window_.resize(static_cast<std::size_t>(length));
    windowOffset_ = offset;
    if (!readDirect(offset, window_)) {
      // An empty window matches no later read, so a half-filled buffer is not served as file
      // content.
      window_.clear();
      return false;
    }
    return true;
  }

  // Loops because pread may return fewer bytes than asked. On failure the destination may already
  // be partly overwritten.
  bool readDirect(std::int64_t offset, std::span<std::uint8_t> destination) {
    std::size_t done = 0;
    while (done < destination.size()) {
      const ssize_t got = ::pread(descriptor_, destination.data() + done,
                                  destination.size() - done,
                                  static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;  // A file that shrank since it was opened ends early.
      done += static_cast<std::size_t>(got);
    }
    return true;
  }

  int descriptor_;
  std::int64_t size_;
  std::vector<std::uint8_t> window_;
  std::int64_t windowOffset_ = 0;
};

}  // namespace

std::unique_ptr<ImageByteSource> ImageByteSource::memory(std::span<const std::uint8_t> bytes) {
  return std::make_unique<MemoryByteSource>(bytes);
}

std::unique_ptr<ImageByteSource> ImageByteSource::openFile(const std::filesystem::path& path,
                                                           std::int64_t maximumFileBytes) {
  // O_NONBLOCK keeps the open of a named pipe from waiting for a writer; the type check below
  // then refuses it.
  int descriptor;
  do {
    descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  } while (descriptor < 0 && errno == EINTR);
  if (descriptor < 0) return nullptr;
  struct stat status {};
  if (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 1 ||
      static_cast<std::int64_t>(status.st_size) > maximumFileBytes) {
    ::close(descriptor);
    return nullptr;
  }
  // The size is taken once here, and later range checks use it even if the file changes.
  return std::make_unique<FileByteSource>(descriptor, static_cast<std::int64_t>(status.st_size));
}

}  // namespace kvn
