#pragma once

#include <optional>

#include "KavennaApp/Widgets/MonitorWorkarea.hpp"

namespace kvn {

// The size in pixels a secondary window opens at: a share of its monitor's work area, and never
// less than a least size.
struct InitialWindowSize {
  int width = 0;
  int height = 0;

  friend bool operator==(const InitialWindowSize&, const InitialWindowSize&) = default;

  // How one kind of window takes its size from the work area.
  struct Rule {
    double widthShare = 0;
    double heightShare = 0;
    int leastWidth = 0;
    int leastHeight = 0;
    // The work area assumed when no monitor is known.
    int unknownWorkareaWidth = 1000;
    int unknownWorkareaHeight = 800;
  };

  // Per dimension the larger of the work area's share (rounded to the nearest pixel) and the
  // least size.
  static InitialWindowSize of(std::optional<MonitorWorkarea> workarea, const Rule& rule);
};

}  // namespace kvn
