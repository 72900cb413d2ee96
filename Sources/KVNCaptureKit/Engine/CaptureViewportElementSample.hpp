#pragma once

#include <string>
#include <vector>

#include "KVNCaptureKit/Engine/CaptureWebView.hpp"

namespace kvn {

// One small visible element as the viewport probe script measured it, in viewport points.
struct CaptureViewportElementSample {
  // The probe id, "kvn-" + number.
  std::string id;
  CaptureRect rect;
  double viewportWidth = 0;
  double viewportHeight = 0;

  bool operator==(const CaptureViewportElementSample&) const = default;

  // The samples of a viewport probe result: a list of objects with the string "id" and the
  // numbers "x", "y", "width", "height", "viewportWidth" and "viewportHeight". An object that
  // lacks one of them or has a wrong type is skipped; any other result gives an empty list.
  static std::vector<CaptureViewportElementSample> viewportElementSamples(const ScriptValue& result);
};

}  // namespace kvn
