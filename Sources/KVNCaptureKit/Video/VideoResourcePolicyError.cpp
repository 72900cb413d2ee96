/*
 * Turns an error's case into text: errorDescription() looks up the key chosen by descriptionKey()
 * for the user, while what() returns a string literal without a lookup, so it can stay noexcept.
 */
#include "KVNCaptureKit/Video/VideoResourcePolicyError.hpp"

#include "KVNLocalization/Lookup/KVNLocalization.hpp"

namespace kvn {

std::string_view VideoResourcePolicyError::descriptionKey() const {
  switch (case_) {
    case Case::gifResourceLimit:
    case Case::writeFailed:
      return "GIF の書き出しに失敗しました。";
    case Case::videoWriteFailed:
      return "動画の書き出しに失敗しました。";
    // Takes the staging and check cases, unsafeFile to invalidDuration; a new case without its own
    // label is also described as a failed load.
    default:
      return "動画を読み込めませんでした。";
  }
}

std::string VideoResourcePolicyError::errorDescription() const {
  return KVNLocalization::text(descriptionKey());
}

const char* VideoResourcePolicyError::what() const noexcept {
  switch (case_) {
    case Case::unsafeFile: return "unsafeFile";
    case Case::emptyFile: return "emptyFile";
    case Case::fileTooLarge: return "fileTooLarge";
    case Case::resourceChanged: return "resourceChanged";
    case Case::invalidMetadata: return "invalidMetadata";
    case Case::invalidMedia: return "invalidMedia";
    case Case::invalidDimensions: return "invalidDimensions";
    case Case::invalidFrameRate: return "invalidFrameRate";
    case Case::invalidDuration: return "invalidDuration";
    case Case::gifResourceLimit: return "gifResourceLimit";
    case Case::writeFailed: return "writeFailed";
    case Case::videoWriteFailed: return "videoWriteFailed";
  }
  // Reached only by a value outside the enumerators, since each one returns above.
  return "VideoResourcePolicyError";
}

}  // namespace kvn
