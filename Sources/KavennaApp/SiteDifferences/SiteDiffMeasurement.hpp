#pragma once

#include <optional>

#include "KavennaApp/SiteDifferences/SiteDiffFailedPage.hpp"

namespace kvn {

// What comparing the two images of one page gave: the changed ratio, or why there is none.
struct SiteDiffMeasurement {
  std::optional<double> changedRatio;
  SiteDiffFailedPage::Reason failure = SiteDiffFailedPage::Reason::unreadableImage;

  static SiteDiffMeasurement ratio(double value) { return {.changedRatio = value}; }
  static SiteDiffMeasurement failed(SiteDiffFailedPage::Reason reason) {
    return {.changedRatio = std::nullopt, .failure = reason};
  }
};

}  // namespace kvn
