// The GIF half of the video export: the plan made before anything is written, and the export
// that converts the checked staged copy through a private temporary GIF.

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <exception>
#include <limits>

#include "KVNCaptureKit/Video/GIFExporter.hpp"
#include "KVNCaptureKit/Video/VideoResourcePolicy.hpp"
#include "KVNCaptureKit/Video/VideoTemporaryFolder.hpp"
#include "KVNPlatform/Files/AtomicFileIO.hpp"
#include "KVNPlatform/Tasks/Cancellation.hpp"

namespace kvn {

namespace fs = std::filesystem;

namespace {

using Error = VideoResourcePolicyError;

// The most frames one GIF holds.
constexpr std::int64_t maximumGIFFrames = 300;

// An empty function means the caller offers no cancellation; it is tested first because calling an
// empty std::function throws.
void throwIfCancelled(const std::function<bool()>& isCancelled) {
  if (isCancelled && isCancelled()) throw CancellationError();
}

}  // namespace

VideoResourcePolicy::GIFPlan VideoResourcePolicy::makeGIFPlan(const Inspection& inspection,
                                                              std::int64_t targetWidth,
                                                              std::int64_t fps) {
  validateInspection(inspection);
  const auto limit = [] { return Error(Error::Case::gifResourceLimit); };
  if (targetWidth < 1 || targetWidth > maximumGIFWidth || fps < 1 || fps > maximumGIFFPS) {
    throw limit();
  }
  const double rawFrames = static_cast<double>(fps) * inspection.durationSeconds;
  // The finite test is needed because NaN passes both comparisons, and converting it to an integer
  // below would be undefined. At 30 fps, 10 s gives exactly 300 frames and passes; 10.1 s gives
  // 303 and is refused.
  if (!std::isfinite(rawFrames) || rawFrames < 1 || rawFrames > maximumGIFFrames) throw limit();
  // The conversion drops the fraction: 10 fps over 2.55 s is 25.5, so 25 frames.
  const auto frameCount = std::max<std::int64_t>(1, static_cast<std::int64_t>(rawFrames));

  // Capping the scale at 1 keeps a small video at its own size. One scale serves both sides: 3840
  // × 2160 at target width 1600 becomes 1600 × 900.
  const double scale =
      std::min(static_cast<double>(targetWidth) / static_cast<double>(inspection.width), 1.0);
  auto width = static_cast<std::int64_t>(std::round(static_cast<double>(inspection.width) * scale));
  auto height =
      static_cast<std::int64_t>(std::round(static_cast<double>(inspection.height) * scale));
  if (width > maximumGIFWidth || height > maximumGIFHeight) throw limit();
  // A very flat or narrow video can round to 0 on one side, so each side keeps at least one pixel.
  width = std::max<std::int64_t>(width, 1);
  height = std::max<std::int64_t>(height, 1);

  // width × height × frames × 4, an overflow counting as too much.
  std::int64_t bytes = 0;
  // The memory limit can refuse a plan that passed every other test: 1600 × 900 × 4 is 5,760,000
  // bytes a frame, so 139 frames fit and 140 do not.
  if (__builtin_mul_overflow(width, height, &bytes) ||
      __builtin_mul_overflow(bytes, frameCount, &bytes) ||
      __builtin_mul_overflow(bytes, std::int64_t{4}, &bytes) || bytes > maximumGIFWorkingBytes) {
    throw limit();
  }
  return GIFPlan{.width = width, .height = height, .frameCount = frameCount};
}

void VideoResourcePolicy::exportGIF(const fs::path& source, const VideoAsset& declared,
                                    const fs::path& destination, std::int64_t targetWidth,
                                    std::int64_t fps, const GIFProgress& progress,
                                    const std::function<bool()>& isCancelled,
                                    FileManager& fileManager) {
  throwIfCancelled(isCancelled);
  // Stands outside the try blocks because there is nothing to remove here until it returns; from
  // then on this method owns the staged copy.
  const PreparedInput prepared = prepareInput(source, expectationOf(declared));
  fs::path work;
  // Until the GIF file exists only the staged copy needs removing, and the error goes up
  // unchanged.
  try {
    throwIfCancelled(isCancelled);
    // Called only for its exceptions; the converter receives the width and frame rate themselves.
    makeGIFPlan(prepared.inspection, targetWidth, fps);
    work = makeExclusiveTemporaryFile(VideoTemporaryFolder::path(), "gif");
  } catch (...) {
    removeRegularFileIfPresent(prepared.stagedFile.path);
    throw;
  }

  const auto removeTemporaryFiles = [&] {
    removeRegularFileIfPresent(work);
    removeRegularFileIfPresent(prepared.stagedFile.path);
  };
  try {
    {
      // Without O_CREAT the file made above must still exist, and O_NOFOLLOW refuses a link in its
      // place.
      const int descriptor = ::open(work.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC);
      if (descriptor < 0) throw Error(Error::Case::writeFailed);
      // Closes the descriptor on success and on an exception, before the file is measured, copied
      // or removed.
      struct Closer {
        int descriptor;
        ~Closer() { ::close(descriptor); }
      } closer{descriptor};
      GIFExporter::exportGIF(prepared.stagedFile.path, prepared.inspection.durationSeconds,
                             descriptor, targetWidth, fps, /*loop=*/true, progress, isCancelled);
      // Brings out delayed write errors before the GIF is taken as finished.
      if (::fsync(descriptor) != 0) throw Error(Error::Case::writeFailed);
    }
    throwIfCancelled(isCancelled);
    const std::int64_t size = regularFileSize(work);
    if (size < 1 || size > maximumGIFOutputBytes) throw Error(Error::Case::gifResourceLimit);
    // The last point at which this method asks for cancellation; the copy that follows is not
    // given isCancelled.
    throwIfCancelled(isCancelled);
    if (!replacementFits(destination, size)) throw Error(Error::Case::writeFailed);
    AtomicFileIO::copyRegularFile(work, destination, fileManager);
  } catch (const CancellationError&) {
    removeTemporaryFiles();
    throw CancellationError();
  } catch (const Error&) {
    removeTemporaryFiles();
    throw;
  } catch (...) {
    // A failed conversion or copy: the GIF could not be written.
    removeTemporaryFiles();
    throw Error(Error::Case::writeFailed);
  }
  removeTemporaryFiles();
}

}  // namespace kvn
