#pragma once

#include <string>
#include <vector>

#include "KVNCaptureKit/Engine/CaptureOverlapDecision.hpp"

namespace kvn {

// What the overlap probe found: which viewport bands repeat, and the probe ids of the elements
// that follow the viewport (marked in the page for the tile loop's hider).
struct CaptureOverlapProbeResult {
  CaptureOverlapDecision overlapDecision;
  std::vector<std::string> followerIDs;

  bool operator==(const CaptureOverlapProbeResult&) const = default;
};

}  // namespace kvn
