#pragma once

namespace kvn {

// The widths of the library window's three columns, in pixels. The sidebar holds one line of a
// folder name and a count; the library pane needs room for at least one card; the detail pane
// for its header and action bar. The ideal widths share out a wide window.
struct MainSplitMetrics {
  static constexpr int sidebarMin = 150;
  static constexpr int sidebarIdeal = 190;
  static constexpr int sidebarMax = 220;
  static constexpr int gridMin = 360;
  static constexpr int gridIdeal = 840;
  static constexpr int detailMin = 300;
  static constexpr int detailIdeal = 520;
};

}  // namespace kvn
