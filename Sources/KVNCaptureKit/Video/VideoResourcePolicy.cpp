#include "KVNCaptureKit/Video/VideoResourcePolicy.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "KVNCaptureKit/Video/VideoFileProbe.hpp"
#include "KVNCaptureKit/Video/VideoTemporaryFolder.hpp"
#include "KVNPlatform/Files/AtomicFileIO.hpp"
#include "KVNPlatform/Files/BoundedFileReader.hpp"

namespace kvn {

namespace fs = std::filesystem;

namespace {

using Error = VideoResourcePolicyError;

// The staging copies through one buffer of this size and never holds the whole file.
constexpr std::size_t copyBufferSize = 65536;
// Attempts at a free temporary name; a UUID collision twice in a row means something else is
// creating our names.
constexpr int temporaryNameAttempts = 8;
// Measured sizes may differ from the expected ones by this much: H.264 codes 4:2:0 frames at
// even sizes, so an odd requested size comes out one or two pixels off.
constexpr std::int64_t sizeTolerancePixels = 2;
constexpr double frameRateTolerance = 1.0;
// A duration may differ by 5 % of the expected one, but at least by a second, since encoders
// round the last frame's length and short videos would otherwise fail on that alone.
constexpr double durationToleranceShare = 0.05;
constexpr double minimumDurationTolerance = 1.0;

// A descriptor closed when it goes out of scope.
class Descriptor {
 public:
  explicit Descriptor(int descriptor) : descriptor_(descriptor) {}
  ~Descriptor() { close(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return descriptor_; }
  bool isOpen() const { return descriptor_ >= 0; }
  void close() {
    if (descriptor_ >= 0) ::close(descriptor_);
    descriptor_ = -1;
  }

 private:
  int descriptor_;
};

// Opens for reading without following a final link and without waiting on a pipe or device.
int openForReading(const fs::path& path) {
  return ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
}

bool sameFileState(const struct stat& before, const struct stat& after) {
  return before.st_dev == after.st_dev && before.st_ino == after.st_ino &&
         before.st_size == after.st_size && before.st_mtim.tv_sec == after.st_mtim.tv_sec &&
         before.st_mtim.tv_nsec == after.st_mtim.tv_nsec;
}

void writeAll(int descriptor, const char* bytes, std::size_t count) {
  while (count > 0) {
    const ssize_t written = ::write(descriptor, bytes, count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) throw Error(Error::Case::videoWriteFailed);
    bytes += written;
    count -= static_cast<std::size_t>(written);
  }
}

// Copies the whole source into the copy; returns the number of bytes copied.
std::int64_t copyContents(int source, int copy) {
  std::string buffer(copyBufferSize, '\0');
  std::int64_t total = 0;
  for (;;) {
    const ssize_t count = ::read(source, buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) throw Error(Error::Case::unsafeFile);
    if (count == 0) return total;
    if (total + count > VideoResourcePolicy::maximumInputBytes) {
      throw Error(Error::Case::fileTooLarge);
    }
    writeAll(copy, buffer.data(), static_cast<std::size_t>(count));
    total += count;
  }
}

std::int64_t roundUpToBlocks(std::int64_t bytes, std::int64_t blockSize) {
  return (bytes + blockSize - 1) / blockSize * blockSize;
}


bool withinTolerance(double difference, double tolerance) {
  // A difference that is not a number fails the comparison.
  return std::abs(difference) <= tolerance;
}

}  // namespace

VideoResourcePolicy::StagedFile VideoResourcePolicy::stageRegularFile(const fs::path& source) {
  Descriptor input(openForReading(source));
  if (!input.isOpen()) throw Error(Error::Case::unsafeFile);
  struct stat before {};
  if (::fstat(input.get(), &before) != 0 || !S_ISREG(before.st_mode)) {
    throw Error(Error::Case::unsafeFile);
  }
  if (before.st_size < 1) throw Error(Error::Case::emptyFile);
  if (before.st_size > maximumInputBytes) throw Error(Error::Case::fileTooLarge);

  fs::path copyPath;
  try {
    copyPath = VideoTemporaryFolder::path() /
               VideoTemporaryFolder::makeName(stagedFilePrefix, stagedFileSuffix);
  } catch (const std::system_error&) {
    throw Error(Error::Case::videoWriteFailed);
  }
  Descriptor copy(::open(copyPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                         0600));
  if (!copy.isOpen()) throw Error(Error::Case::videoWriteFailed);
  try {
    const std::int64_t copied = copyContents(input.get(), copy.get());
    if (copied != before.st_size) throw Error(Error::Case::resourceChanged);
    struct stat after {};
    if (::fstat(input.get(), &after) != 0 || !S_ISREG(after.st_mode) ||
        !sameFileState(before, after)) {
      throw Error(Error::Case::resourceChanged);
    }
    if (::fsync(copy.get()) != 0) throw Error(Error::Case::videoWriteFailed);
  } catch (...) {
    copy.close();
    removeRegularFileIfPresent(copyPath);
    throw;
  }
  return StagedFile{.path = copyPath, .byteSize = before.st_size};
}

VideoResourcePolicy::Inspection VideoResourcePolicy::inspectVideo(const fs::path& file,
                                                                  std::int64_t byteSize) {
  const Descriptor input(openForReading(file));
  if (!input.isOpen()) throw Error(Error::Case::unsafeFile);
  struct stat status {};
  if (::fstat(input.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    throw Error(Error::Case::unsafeFile);
  }
  // The probe reads no further than the file really holds, whatever size it was told.
  const std::int64_t readable = std::min<std::int64_t>(byteSize, status.st_size);
  const VideoFileProbe::SizeLimits limits{.maximumWidth = maximumVideoWidth,
                                          .maximumHeight = maximumVideoHeight};
  Inspection inspection = VideoFileProbe::measure(input.get(), readable, limits);
  inspection.byteSize = byteSize;
  validateInspection(inspection);
  return inspection;
}

void VideoResourcePolicy::validateInspection(const Inspection& inspection) {
  if (inspection.width < 1 || inspection.width > maximumVideoWidth || inspection.height < 1 ||
      inspection.height > maximumVideoHeight) {
    throw Error(Error::Case::invalidDimensions);
  }
  if (!std::isfinite(inspection.fps) || inspection.fps < 1.0 || inspection.fps > maximumVideoFPS) {
    throw Error(Error::Case::invalidFrameRate);
  }
  if (!std::isfinite(inspection.durationSeconds) || inspection.durationSeconds <= 0 ||
      inspection.durationSeconds > maximumDurationSeconds) {
    throw Error(Error::Case::invalidDuration);
  }
  if (inspection.byteSize < 1 || inspection.byteSize > maximumInputBytes) {
    throw Error(Error::Case::fileTooLarge);
  }
}

void VideoResourcePolicy::validateExpectedMetadata(const Expectation& expected) {
  const bool valid =
      expected.width >= 1 && expected.width <= maximumVideoWidth && expected.height >= 1 &&
      expected.height <= maximumVideoHeight && expected.fps >= 1 &&
      expected.fps <= static_cast<std::int64_t>(maximumVideoFPS) &&
      std::isfinite(expected.durationSeconds) && expected.durationSeconds > 0 &&
      expected.durationSeconds <= maximumDurationSeconds &&
      (!expected.byteSize || (*expected.byteSize >= 1 && *expected.byteSize <= maximumInputBytes));
  if (!valid) throw Error(Error::Case::invalidMetadata);
}

void VideoResourcePolicy::validateMatch(const Inspection& inspection,
                                        const Expectation& expected) {
  const double durationTolerance =
      std::max(expected.durationSeconds * durationToleranceShare, minimumDurationTolerance);
  const bool matches =
      std::abs(inspection.width - expected.width) <= sizeTolerancePixels &&
      std::abs(inspection.height - expected.height) <= sizeTolerancePixels &&
      withinTolerance(inspection.fps - static_cast<double>(expected.fps), frameRateTolerance) &&
      withinTolerance(inspection.durationSeconds - expected.durationSeconds, durationTolerance);
  if (!matches) throw Error(Error::Case::invalidMetadata);
}

VideoResourcePolicy::PreparedInput VideoResourcePolicy::prepareInput(const fs::path& source,
                                                                     const Expectation& expected) {
  validateExpectedMetadata(expected);
  const StagedFile staged = stageRegularFile(source);
  try {
    if (expected.byteSize && *expected.byteSize != staged.byteSize) {
      throw Error(Error::Case::invalidMetadata);
    }
    const Inspection inspection = inspectVideo(staged.path, staged.byteSize);
    validateMatch(inspection, expected);
    return PreparedInput{.stagedFile = staged, .inspection = inspection};
  } catch (...) {
    removeRegularFileIfPresent(staged.path);
    throw;
  }
}

VideoResourcePolicy::RecordingData VideoResourcePolicy::validatedRecordingData(
    const fs::path& file, const Expectation& expected) {
  Expectation withoutSize = expected;
  withoutSize.byteSize.reset();
  validateExpectedMetadata(withoutSize);
  const StagedFile staged = stageRegularFile(file);
  try {
    const Inspection inspection = inspectVideo(staged.path, staged.byteSize);
    validateMatch(inspection, withoutSize);
    std::vector<std::uint8_t> data = BoundedFileReader::read(staged.path, maximumInputBytes);
    if (static_cast<std::int64_t>(data.size()) != inspection.byteSize) {
      throw Error(Error::Case::resourceChanged);
    }
    removeRegularFileIfPresent(staged.path);
    return RecordingData{.data = std::move(data), .inspection = inspection};
  } catch (...) {
    removeRegularFileIfPresent(staged.path);
    throw;
  }
}

VideoResourcePolicy::Expectation VideoResourcePolicy::expectationOf(const VideoAsset& declared) {
  return Expectation{.width = declared.width,
                     .height = declared.viewportHeight,
                     .fps = declared.fps,
                     .durationSeconds = declared.durationSeconds,
                     .byteSize = declared.byteSize};
}

void VideoResourcePolicy::exportMP4(const fs::path& source, const VideoAsset& declared,
                                    const fs::path& destination, FileManager& fileManager) {
  const PreparedInput prepared = prepareInput(source, expectationOf(declared));
  try {
    if (!replacementFits(destination, prepared.stagedFile.byteSize)) {
      throw std::system_error(ENOSPC, std::generic_category(), destination.string());
    }
    AtomicFileIO::copyRegularFile(prepared.stagedFile.path, destination, fileManager);
  } catch (...) {
    removeRegularFileIfPresent(prepared.stagedFile.path);
    // A read-only or full folder, or a link planted at the destination: the user is told the
    // export failed, in the video's words rather than the GIF's.
    throw Error(Error::Case::videoWriteFailed);
  }
  removeRegularFileIfPresent(prepared.stagedFile.path);
}

// Whether replacing the regular file at `destination` by `newBytes` bytes fits its file system.
// The replacement removes the old file before it copies, so without room the old export would be
// lost as well; the old file's blocks count as free only when no other name holds them. When
// the file system cannot tell, the copy is tried.
bool VideoResourcePolicy::replacementFits(const fs::path& destination, std::int64_t newBytes) {
  struct stat existing {};
  struct statvfs volume {};
  if (::lstat(destination.c_str(), &existing) != 0 || !S_ISREG(existing.st_mode)) return true;
  const fs::path folder = destination.has_parent_path() ? destination.parent_path() : ".";
  if (::statvfs(folder.c_str(), &volume) != 0 || volume.f_frsize == 0) return true;
  const auto blockSize = static_cast<std::int64_t>(volume.f_frsize);
  const auto available = static_cast<std::int64_t>(volume.f_bavail) * blockSize;
  const std::int64_t freed =
      existing.st_nlink == 1 ? roundUpToBlocks(existing.st_size, blockSize) : 0;
  return available + freed >= roundUpToBlocks(newBytes, blockSize);
}

fs::path VideoResourcePolicy::makeExclusiveTemporaryFile(const fs::path& folder,
                                                         std::string_view fileExtension) {
  fs::create_directories(folder);
  const std::string suffix = fmt::format(".{}", fileExtension);
  for (int attempt = 0; attempt < temporaryNameAttempts; ++attempt) {
    const fs::path path = folder / VideoTemporaryFolder::makeName(temporaryGIFPrefix, suffix);
    const int descriptor =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor >= 0) {
      ::close(descriptor);
      return path;
    }
    if (errno != EEXIST) break;
  }
  throw Error(Error::Case::writeFailed);
}

std::int64_t VideoResourcePolicy::regularFileSize(const fs::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size < 0) {
    throw Error(Error::Case::writeFailed);
  }
  return status.st_size;
}

void VideoResourcePolicy::removeRegularFileIfPresent(const fs::path& path) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode)) ::unlink(path.c_str());
}

}  // namespace kvn
