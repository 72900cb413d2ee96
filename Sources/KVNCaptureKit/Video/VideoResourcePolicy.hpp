#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "KVNCaptureKit/Video/VideoMeasurement.hpp"
#include "KVNCaptureKit/Video/VideoResourcePolicyError.hpp"
#include "KVNCaptureKit/Video/VideoStagedFile.hpp"
#include "KVNCore/Records/VideoAsset.hpp"
#include "KVNPlatform/Files/FileManager.hpp"

namespace kvn {

// The gate every MPEG-4 file passes before it is trusted: a fresh recording before it is stored,
// a stored video before it is exported. A file is never worked on in place: it is copied into the
// video road's private temporary folder (refusing links, pipes and devices), the copy is measured
// and tested against fixed limits and against the facts the caller expects, and every later step
// reads the copy, which is removed before the operation returns, whatever happens. The caller's
// file is never changed, moved or deleted.
//
// Static operations without shared state; each works on its own copy under a fresh name, so any
// number may run at once. They block on file reads and writes: call them on a worker, never on
// the main loop. None of them tests for cancellation.
class VideoResourcePolicy {
 public:
  using PolicyError = VideoResourcePolicyError;
  using Inspection = VideoMeasurement;
  using StagedFile = VideoStagedFile;

  // Largest video file that is staged or read: 512 MiB holds a six-minute 4K recording.
  static constexpr std::int64_t maximumInputBytes = 536'870'912;
  static constexpr std::int64_t maximumVideoWidth = 3840;
  static constexpr std::int64_t maximumVideoHeight = 2160;
  static constexpr double maximumVideoFPS = 60;
  static constexpr double maximumDurationSeconds = 360;
  static constexpr std::int64_t maximumGIFWidth = 1600;
  static constexpr std::int64_t maximumGIFHeight = 2160;
  static constexpr std::int64_t maximumGIFFPS = 30;
  static constexpr std::int64_t maximumGIFOutputBytes = 536'870'912;
  // Decoded frame memory of a GIF: width × height × frames × 4 bytes.
  static constexpr std::int64_t maximumGIFWorkingBytes = 805'306'368;

  // Names of the temporary files, each followed by a new upper-case UUID and the suffix.
  static constexpr std::string_view stagedFilePrefix = "kvn-video-input-";
  static constexpr std::string_view stagedFileSuffix = ".mp4";
  static constexpr std::string_view temporaryGIFPrefix = ".tmp-kvn-gif-";

  // What the caller knows of a video and the file must match.
  struct Expectation {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t fps = 0;
    double durationSeconds = 0.0;
    // The exact size of the file, when known.
    std::optional<std::int64_t> byteSize;
  };

  struct RecordingData {
    std::vector<std::uint8_t> data;
    Inspection inspection;
  };

  // Checks a finished recording against the size, frame rate and duration it was recorded with
  // and returns its bytes with its measured facts. The file is only read. Throws PolicyError,
  // and passes BoundedFileReaderError or std::system_error of reading the copy up unchanged.
  static RecordingData validatedRecordingData(const std::filesystem::path& file,
                                              const Expectation& expected);

  // Copies the file into a new staged copy (permissions 0600) and hands it to the caller.
  // Refuses a symbolic link, a pipe, a device or a folder (unsafeFile, without blocking), an
  // empty file (emptyFile), more than maximumInputBytes (fileTooLarge), a source that changes
  // during the copy (resourceChanged); videoWriteFailed when the copy cannot be written.
  static StagedFile stageRegularFile(const std::filesystem::path& source);

  // Measures the video file (opened without following a link) and tests the result against the
  // limits; `byteSize` becomes the inspection's byte size.
  static Inspection inspectVideo(const std::filesystem::path& file, std::int64_t byteSize);

  // Tests measured facts against the limits, in this order: dimensions, frame rate, duration,
  // byte size; the first failure is thrown.
  static void validateInspection(const Inspection& inspection);

  // Copies a stored video to the destination after checking it against its record (size, frame
  // rate, duration and exact byte size). The copy is made from the checked staged copy, never
  // from the stored file again. An existing regular file at the destination is replaced (the
  // user confirmed that in the save panel), but only when its file system has room for the new
  // copy, so a full disk does not cost the old file; a symbolic link there is refused. No
  // temporary file is made beside the destination. Check failures are thrown as their
  // PolicyError; any failure to place the copy as videoWriteFailed, leaving the destination as
  // it was (absent where there was none). The file manager is the test seam of the placement.
  static void exportMP4(const std::filesystem::path& source, const VideoAsset& declared,
                        const std::filesystem::path& destination,
                        FileManager& fileManager = FileManager::standard());

  // The GIF a checked video gives at a target width and frame rate, made before anything is
  // written: the export goes on only when a plan can be made.
  struct GIFPlan {
    std::int64_t width = 0;
    std::int64_t height = 0;
    std::int64_t frameCount = 0;
    bool operator==(const GIFPlan&) const = default;
  };

  // Tests the inspection's limits, then the GIF's: a target width of 1 to maximumGIFWidth, a
  // frame rate of 1 to maximumGIFFPS, 1 to 300 frames, frames of at most maximumGIFWidth ×
  // maximumGIFHeight (a video is never enlarged) and at most maximumGIFWorkingBytes of decoded
  // frames. Throws the inspection's PolicyError, else gifResourceLimit.
  static GIFPlan makeGIFPlan(const Inspection& inspection, std::int64_t targetWidth,
                             std::int64_t fps);

  // Converts a stored video into a looping GIF at the destination after checking it against
  // its record, as exportMP4 does. The conversion reads the checked staged copy and writes an
  // exclusively created ".tmp-kvn-gif-" file in the private temporary folder; only a finished
  // GIF of 1 byte to maximumGIFOutputBytes is copied to the destination, and both temporary
  // files are removed on every way out. `progress` receives (frames done, frames in all) and
  // `isCancelled` is asked between the steps and during the conversion. Throws
  // CancellationError when cancelled, a check's PolicyError as it is, and writeFailed for a
  // failed conversion or copy; the destination is then as it was.
  using GIFProgress = std::function<void(std::int64_t completed, std::int64_t total)>;
  static void exportGIF(const std::filesystem::path& source, const VideoAsset& declared,
                        const std::filesystem::path& destination, std::int64_t targetWidth,
                        std::int64_t fps, const GIFProgress& progress = {},
                        const std::function<bool()>& isCancelled = {},
                        FileManager& fileManager = FileManager::standard());

  // Steps shared by the exports.

  // Creates an empty file exclusively (permissions 0600) named temporaryGIFPrefix, a new UUID,
  // "." and the extension in the folder, creating the folder first. A taken name is retried up
  // to 8 times in all; writeFailed when no file could be created.
  static std::filesystem::path makeExclusiveTemporaryFile(const std::filesystem::path& folder,
                                                          std::string_view fileExtension);
  // The size of a regular file, not following a link; writeFailed for anything else.
  static std::int64_t regularFileSize(const std::filesystem::path& path);
  // Unlinks the path only when it is a regular file (lstat); a link or a folder stays. Every
  // error is ignored.
  static void removeRegularFileIfPresent(const std::filesystem::path& path);

 private:
  struct PreparedInput {
    StagedFile stagedFile;
    Inspection inspection;
  };

  static void validateExpectedMetadata(const Expectation& expected);
  static void validateMatch(const Inspection& inspection, const Expectation& expected);
  // Stages and checks a stored video; the caller owns the staged copy of the result.
  static PreparedInput prepareInput(const std::filesystem::path& source,
                                    const Expectation& expected);
  static Expectation expectationOf(const VideoAsset& declared);
  // Whether replacing the regular file at `destination` by `newBytes` bytes fits its file
  // system; true when there is no such file or the file system cannot tell.
  static bool replacementFits(const std::filesystem::path& destination, std::int64_t newBytes);
};

}  // namespace kvn
