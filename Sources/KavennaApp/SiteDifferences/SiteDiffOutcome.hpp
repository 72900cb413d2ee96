#pragma once

#include <vector>

#include "KavennaApp/SiteDifferences/SiteDiffFailedPage.hpp"
#include "KavennaApp/SiteDifferences/SiteDiffRow.hpp"

namespace kvn {

// The result of one pass over a site's pages.
struct SiteDiffOutcome {
  // The compared pages, the largest change first; pages with equal ratios in library order.
  std::vector<SiteDiffRow> rows;
  // The pages that could not be compared, in library order.
  std::vector<SiteDiffFailedPage> failedPages;
  // The pass was stopped before its end; the lists hold what was done by then.
  bool stopped = false;
};

}  // namespace kvn
