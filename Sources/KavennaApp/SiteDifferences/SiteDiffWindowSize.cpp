#include "KavennaApp/SiteDifferences/SiteDiffWindowSize.hpp"

#include <algorithm>
#include <cmath>

namespace kvn {

SiteDiffWindowSize SiteDiffWindowSize::initial(std::optional<MonitorWorkarea> workarea) {
  const MonitorWorkarea area =
      workarea.value_or(MonitorWorkarea{unknownWorkareaWidth, unknownWorkareaHeight});
  return {
      .width = std::max(static_cast<int>(std::lround(area.width * widthShare)), leastInitialWidth),
      .height =
          std::max(static_cast<int>(std::lround(area.height * heightShare)), leastInitialHeight),
  };
}

}  // namespace kvn
