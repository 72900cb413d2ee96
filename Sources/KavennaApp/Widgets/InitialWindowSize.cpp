#include "KavennaApp/Widgets/InitialWindowSize.hpp"

#include <algorithm>
#include <cmath>

namespace kvn {

InitialWindowSize InitialWindowSize::of(std::optional<MonitorWorkarea> workarea, const Rule& rule) {
  const MonitorWorkarea area =
      workarea.value_or(MonitorWorkarea{rule.unknownWorkareaWidth, rule.unknownWorkareaHeight});
  return {
      .width = std::max(static_cast<int>(std::lround(area.width * rule.widthShare)), rule.leastWidth),
      .height =
          std::max(static_cast<int>(std::lround(area.height * rule.heightShare)), rule.leastHeight),
  };
}

}  // namespace kvn
