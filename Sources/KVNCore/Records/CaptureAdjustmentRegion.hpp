#pragma once

#include <string>

#include "KVNCore/Records/KVNJSON.hpp"

namespace kvn {

// One rectangle of the page in page points, at the capture width, as the page-adjustment
// script reports it.
struct CaptureAdjustmentRegion {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  bool operator==(const CaptureAdjustmentRegion&) const = default;

  // {"x", "y", "width", "height"}, all numbers, all required when reading.
  JSON toJSON() const;
  static CaptureAdjustmentRegion fromJSON(const JSON& value, const std::string& codingPath = "");
};

}  // namespace kvn
