#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace kvn {

// The error of a scroll video recording and of the MP4 writer it records into.
class ScrollVideoRecordError : public std::runtime_error {
 public:
  enum class Case { writeFailed, tooLong, setupFailed, snapshotFailed };

  // The writer could not write; `message` is the writer's own description, when it has one.
  static ScrollVideoRecordError writeFailed(std::optional<std::string> message = std::nullopt);
  // The recording would need `frames` frames, more than a video may have.
  static ScrollVideoRecordError tooLong(std::int64_t frames);
  static ScrollVideoRecordError setupFailed();
  static ScrollVideoRecordError snapshotFailed();

  Case caseValue() const { return case_; }
  const std::optional<std::string>& message() const { return message_; }
  std::int64_t frames() const { return frames_; }

  // The text shown to the user, in the display language.
  std::string description() const;

 private:
  ScrollVideoRecordError(Case value, std::optional<std::string> message, std::int64_t frames);

  Case case_;
  std::optional<std::string> message_;
  std::int64_t frames_ = 0;
};

}  // namespace kvn
