/*
 * Converts a capture summary to and from a JSON object with ten keys. Absent optional fields are
 * written as null, so the set of keys is the same for each summary. Decoding requires the status,
 * the truncated flag and the capture date.
 */
#include "KVNCore/Records/CaptureSummary.hpp"

namespace kvn {

JSON CaptureSummary::toJSON() const {
  return JSON{
      {"pcPath", KVNJSON::optionalValue(pcPath)},
      {"thumbPath", KVNJSON::optionalValue(thumbPath)},
      {"format", format ? format->toJSON() : JSON(nullptr)},
      {"width", KVNJSON::optionalValue(width)},
      {"height", KVNJSON::optionalValue(height)},
      {"scale", KVNJSON::optionalValue(scale)},
      {"captureStatus", captureStatus.toJSON()},
      {"failureReason", failureReason ? failureReason->toJSON() : JSON(nullptr)},
      {"truncated", truncated},
      {"capturedAt", KVNJSON::encodeDate(capturedAt)},
  };
}

CaptureSummary CaptureSummary::fromJSON(const JSON& value, const std::string& codingPath) {
  const KVNJSON::JSONObjectReader reader(value, codingPath);
  // Braced initialisers run in the order written, so the keys are read from top to bottom and the
  // first bad one throws before a summary exists.
  return CaptureSummary{
      .pcPath = reader.optionalString("pcPath"),
      .thumbPath = reader.optionalString("thumbPath"),
      .format = reader.optional<CaptureFormat>("format", CaptureFormat::fromJSON),
      .width = reader.optionalInt("width"),
      .height = reader.optionalInt("height"),
      .scale = reader.optionalDouble("scale"),
      .captureStatus = reader.required<CaptureStatus>("captureStatus", CaptureStatus::fromJSON),
      .failureReason = reader.optional<FailureReason>("failureReason", FailureReason::fromJSON),
      .truncated = reader.requiredBool("truncated"),
      .capturedAt = reader.requiredDate("capturedAt"),
  };
}

}  // namespace kvn
