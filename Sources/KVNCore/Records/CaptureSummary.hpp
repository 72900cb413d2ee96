#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "KVNCore/Records/CaptureFormat.hpp"
#include "KVNCore/Records/CaptureStatus.hpp"
#include "KVNPlatform/Base/Date.hpp"
#include "KVNCore/Records/FailureReason.hpp"
#include "KVNCore/Records/KVNJSON.hpp"

namespace kvn {

// An item's latest capture in brief, kept in the item record as its "capture" field.
// A plain value; build it with designated initialisers in field order.
struct CaptureSummary {
  // File name of the PC image of the latest successful capture.
  std::optional<std::string> pcPath{};
  // File name of the item's card thumbnail.
  std::optional<std::string> thumbPath{};
  std::optional<CaptureFormat> format{};
  // Pixel size of the PC image.
  std::optional<std::int64_t> width{};
  std::optional<std::int64_t> height{};
  // Output scale of the image (pixels per point).
  std::optional<double> scale{};
  CaptureStatus captureStatus = CaptureStatus::pending;
  std::optional<FailureReason> failureReason{};
  // The page was cut at the maximum page height.
  bool truncated = false;
  Date capturedAt{};

  // All ten keys, absent fields as null.
  JSON toJSON() const;
  // "captureStatus", "truncated" and "capturedAt" are required; the others may be missing or
  // null. A value of the wrong JSON type fails the decoding.
  static CaptureSummary fromJSON(const JSON& value, const std::string& codingPath = "");
};

}  // namespace kvn
