#pragma once

namespace kvn {

// One scroll report of a browse pane, in CSS points: all finite, the offsets within 0 to
// BrowseScrollBridgeBoundary::maximumOffset, `offset` at most `maximumOffset`, and `fraction`
// (offset / maximumOffset, 0 when the page cannot scroll) within 0 to 1.
struct BrowseScrollMetrics {
  double offset = 0;
  double maximumOffset = 0;
  double fraction = 0;

  bool operator==(const BrowseScrollMetrics&) const = default;
};

}  // namespace kvn
