#pragma once

#include <optional>

#include "KavennaApp/Widgets/MonitorWorkarea.hpp"

namespace kvn {

// The size of the site difference window's content, in pixels.
struct SiteDiffWindowSize {
  int width = 0;
  int height = 0;

  friend bool operator==(const SiteDiffWindowSize&, const SiteDiffWindowSize&) = default;

  // A new window takes this share of its monitor's work area: wide enough for long titles
  // beside the badge and the button, tall enough for a dozen rows.
  static constexpr double widthShare = 0.45;
  static constexpr double heightShare = 0.7;
  // It opens at least this large, and can never be made smaller than the minimum.
  static constexpr int leastInitialWidth = 560;
  static constexpr int leastInitialHeight = 460;
  static constexpr int minimumWidth = 520;
  static constexpr int minimumHeight = 400;
  // The work area assumed when no monitor is known.
  static constexpr int unknownWorkareaWidth = 1000;
  static constexpr int unknownWorkareaHeight = 800;

  // Per dimension the larger of the work area's share (rounded to the nearest pixel) and the
  // least initial size: a 1,440 × 875 work area gives 648 × 613, a 1,280 × 640 one 576 × 460.
  static SiteDiffWindowSize initial(std::optional<MonitorWorkarea> workarea);
};

}  // namespace kvn
