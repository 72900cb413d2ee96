#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace kvn {

// Why a video check, staging or export refused a file or failed (VideoResourcePolicy::PolicyError).
// Only the case is carried; the user sees one of three descriptions.
class VideoResourcePolicyError : public std::exception {
 public:
  enum class Case {
    // Opened only by following a link, not a regular file, or a read failed while copying.
    unsafeFile,
    // 0 bytes long.
    emptyFile,
    // Larger than the input limit, or a measured size outside 1 to the limit.
    fileTooLarge,
    // Changed while it was copied, or its copy reads back at another size.
    resourceChanged,
    // The caller's expected facts are out of range, or the file does not match them.
    invalidMetadata,
    // Not a readable MPEG-4 file with exactly one H.264 video track.
    invalidMedia,
    // Measured width or height outside the video limits.
    invalidDimensions,
    // Measured frame rate not finite or outside the video limits.
    invalidFrameRate,
    // Measured duration not finite, not positive or beyond the video limit.
    invalidDuration,
    // A GIF plan or a written GIF exceeds its limits.
    gifResourceLimit,
    // A temporary file of the GIF road cannot be created, written or synchronised, or a GIF
    // step fails.
    writeFailed,
    // A staged copy cannot be created, written or synchronised, or an MPEG-4 export cannot
    // place its copy. Kept apart from writeFailed so that no MPEG-4 failure is described as a
    // failed GIF.
    videoWriteFailed,
  };

  explicit VideoResourcePolicyError(Case errorCase) : case_(errorCase) {}

  Case errorCase() const { return case_; }

  // The localization key of the case's description (the Japanese text).
  std::string_view descriptionKey() const;
  // The user-facing description in the display language.
  std::string errorDescription() const;

  // The case's name in English, for logs and test output.
  const char* what() const noexcept override;

  bool operator==(const VideoResourcePolicyError& other) const { return case_ == other.case_; }

 private:
  Case case_;
};

}  // namespace kvn
