/*
 * Checks when a page that keeps growing while it is scrolled is taken for an endless one. The
 * function sees only a list of maximum scroll offsets in sampling order, and each row moves one
 * condition just past or just short of its limit.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "KVNCore/Capture/InfiniteScrollHeuristic.hpp"

namespace kvn {
namespace {

TEST(InfiniteScrollHeuristic, SampledMaximumOffsets) {
  struct Case {
    const char* name;
    std::vector<double> offsets;
    bool likelyInfinite;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Eight samples are needed. The last step has to be more than 40, and 50 is enough: 4250 - 4200
  // passes, 4240 - 4200 does not. Growth from first to last sample must reach 4000. A NaN compares
  // false with any number, so the steps on both sides of it cannot count as growth.
  const Case cases[] = {
      {"steady growth, last step 50", {0, 1000, 2000, 3000, 4000, 4100, 4200, 4250}, true},
      {"last step 40", {0, 1000, 2000, 3000, 4000, 4100, 4200, 4240}, false},
      {"seven samples", {0, 1000, 2000, 3000, 4000, 4100, 4200}, false},
      {"no samples", {}, false},
      {"total growth 3999", {0, 50, 100, 150, 200, 250, 300, 3999}, false},
      {"total growth 4000", {0, 50, 100, 150, 200, 250, 300, 4000}, true},
      // Only the last six steps must grow; a pause before them does not matter.
      {"pause before the last six steps",
       {0, 3000, 3000, 3100, 3200, 3300, 3400, 3500, 4100},
       true},
      {"pause among the last six steps", {0, 1000, 2000, 3000, 3000, 3100, 3200, 4100}, false},
      {"shrinking page", {8000, 7000, 6000, 5000, 4000, 3000, 2000, 1000}, false},
      {"an unreadable sample", {0, 1000, 2000, 3000, nan, 4100, 4200, 4250}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(InfiniteScrollHeuristic::isLikelyInfiniteScroll(c.offsets), c.likelyInfinite)
        << c.name;
  }
}

}  // namespace
}  // namespace kvn
