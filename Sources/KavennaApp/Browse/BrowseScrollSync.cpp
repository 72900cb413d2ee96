#include "KavennaApp/Browse/BrowseScrollSync.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "KavennaApp/Browse/BrowseScrollBridgeBoundary.hpp"

namespace kvn::BrowseScrollSync {

long long followOffset(double fraction, double lastMax) {
  const double f = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
  const double maximum =
      std::isnan(lastMax) ? 0.0 : std::clamp(lastMax, 0.0, BrowseScrollBridgeBoundary::maximumOffset);
  return std::llround(f * maximum);
}

std::string followScript(long long offset) { return fmt::format("window.scrollTo(0, {});", offset); }

}  // namespace kvn::BrowseScrollSync
