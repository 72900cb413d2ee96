/*
 * Computes the window's opening size by handing this window's shares, least sizes and assumed work
 * area to the rule in InitialWindowSize.
 */
#include "KavennaApp/SiteDifferences/SiteDiffWindowSize.hpp"

#include "KavennaApp/Widgets/InitialWindowSize.hpp"

namespace kvn {

SiteDiffWindowSize SiteDiffWindowSize::initial(std::optional<MonitorWorkarea> workarea) {
  // With no monitor known, the shares of 1,000 × 800 are 450 × 560, and the least width makes it
  // 560 × 560.
  const InitialWindowSize size =
      InitialWindowSize::of(workarea, {.widthShare = widthShare,
                                       .heightShare = heightShare,
                                       .leastWidth = leastInitialWidth,
                                       .leastHeight = leastInitialHeight,
                                       .unknownWorkareaWidth = unknownWorkareaWidth,
                                       .unknownWorkareaHeight = unknownWorkareaHeight});
  return {.width = size.width, .height = size.height};
}

}  // namespace kvn
