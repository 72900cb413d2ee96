#pragma once

#include <cstdint>

namespace kvn {

// What the page adjustment script of a pane reports after every change: whether the pane is
// in adjustment mode and how many elements it keeps hidden.
struct BrowsePageAdjustmentReport {
  bool active = false;
  std::int64_t count = 0;

  bool operator==(const BrowsePageAdjustmentReport&) const = default;
};

}  // namespace kvn
