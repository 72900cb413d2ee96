#include "KavennaApp/Widgets/InitialWindowSize.hpp"

#include <algorithm>
#include <cmath>

namespace kvn {

InitialWindowSize InitialWindowSize::of(std::optional<MonitorWorkarea> workarea, const Rule& rule) {
  const MonitorWorkarea area =
      workarea.value_or(MonitorWorkarea{rule.unknownWorkareaWidth, rule.unknownWorkareaHeight});
  const InitialWindowSize wanted{
      .width = std::max(static_cast<int>(std::lround(area.width * rule.widthShare)), rule.leastWidth),
      .height =
          std::max(static_cast<int>(std::lround(area.height * rule.heightShare)), rule.leastHeight),
  };
  // The least size holds even where the work area is smaller: the window could not be made
  // smaller than its content's minimum anyway.
  const InitialWindowSize fit = fitted(wanted, workarea);
  return {.width = std::max(fit.width, rule.leastWidth),
          .height = std::max(fit.height, rule.leastHeight)};
}

InitialWindowSize InitialWindowSize::fitted(InitialWindowSize wanted,
                                            std::optional<MonitorWorkarea> workarea) {
  if (!workarea) return wanted;
  const auto fit = [](int length, int available, int allowance) {
    return std::max(1, std::min(length, available - allowance));
  };
  return {.width = fit(wanted.width, workarea->width, frameAllowanceWidth),
          .height = fit(wanted.height, workarea->height, frameAllowanceHeight)};
}

}  // namespace kvn
