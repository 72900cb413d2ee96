/*
 * Checks the arithmetic that divides a long page into tiles and puts them together again.
 * `makeCapturePlan` fixes the step between tiles, the plan's `resolveScroll` turns a reached
 * scroll offset into a tile position, and its `placement` says which pixels of that tile are new
 * and where they go. `cropRect` then converts a placement to the real size of a snapshot. Inputs
 * are in points and placements in pixels, so the scale passed to the plan links the two.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "KVNCaptureKit/Engine/CaptureTilePlanner.hpp"

namespace kvn {
namespace {

using CaptureTilePlanner::cropRect;
using CaptureTilePlanner::makeCapturePlan;

TEST(CaptureTilePlanner, PlanStepAndTileCount) {
  struct Case {
    double total, tile;
    CaptureOverlapDecision decision;
    // The step is the tile less the bands in use, 160 at the top and 200 at the bottom: 900 − 160
    // − 200 = 540. Tiles of 360 with both bands, or of 160 with the top one, leave a step of 0 and
    // so no plan.
    std::optional<std::int64_t> step;  // none: no plan
    // With a step of 540, the 4100 points after the first tile take 8 steps, and the expected 11
    // is three more than that.
    std::int64_t maxTiles;
    bool usesOverlap;
  };
  const Case cases[] = {
      {1000, 1000, {true, true}, 1000, 4, false},  // one tile region: no overlap
      {5000, 900, {true, true}, 540, 11, true},
      {5000, 900, {true, false}, 740, 3 + 6, true},
      {5000, 900, {false, true}, 700, 3 + 6, true},
      {5000, 900, {false, false}, 900, 8, false},
      {5000, 360, {true, true}, std::nullopt, 0, false},
      {5000, 160, {true, false}, std::nullopt, 0, false},
      {0, 900, {}, std::nullopt, 0, false},
      {5000, -1, {}, std::nullopt, 0, false},
      {5000, 0.4, {}, std::nullopt, 0, false},
      {std::nan(""), 900, {}, std::nullopt, 0, false},
      {3e9, 900, {}, std::nullopt, 0, false},
  };
  for (const auto& c : cases) {
    const auto plan = makeCapturePlan(c.total, c.tile, 1.5, c.decision);
    ASSERT_EQ(plan.has_value(), c.step.has_value()) << c.total << "/" << c.tile;
    // The assertion above has shown that no plan was expected either, so there is nothing left to
    // compare.
    if (!plan) continue;
    EXPECT_EQ(plan->step, *c.step);
    EXPECT_EQ(plan->maxTiles, c.maxTiles);
    EXPECT_EQ(plan->usesOverlap, c.usesOverlap);
    // The plan keeps the decision as it was asked for, even in the first row, where `usesOverlap`
    // is false.
    EXPECT_EQ(plan->overlapDecision, c.decision);
  }
  // The total and tile are valid here, so the scale alone is the cause of the refusal.
  for (double scale : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    EXPECT_FALSE(makeCapturePlan(5000, 900, scale, {}));
  }
}

TEST(CaptureTilePlanner, ScrollResolution) {
  struct Case {
    std::int64_t total, tile, actualY;
    std::optional<std::int64_t> maximum;
    std::optional<CaptureTileScrollResolution> expected;
  };
  // A 900 tile reaches the end of a 5000 page at offset 4100. The first row stops at its maximum
  // of 3200 and still resolves to 4100 as the last tile. A maximum of 0 on the same page does not
  // count as the end, but on a page of 800, which fits in one tile, it does.
  const Case cases[] = {
      {5000, 900, 3200, 3200, CaptureTileScrollResolution{3200, 4100, true}},
      {5000, 900, 0, 0, CaptureTileScrollResolution{0, 0, false}},
      {800, 900, 0, 0, CaptureTileScrollResolution{0, 0, true}},
      {5000, 900, 1000, 4100, CaptureTileScrollResolution{1000, 1000, false}},
      {5000, 900, 4100, std::nullopt, CaptureTileScrollResolution{4100, 4100, true}},
      {5000, 900, 4000, std::nullopt, CaptureTileScrollResolution{4000, 4000, false}},
      {5000, 900, -1, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto plan = makeCapturePlan(static_cast<double>(c.total), static_cast<double>(c.tile), 1,
                                      {true, true});
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->resolveScroll(c.actualY, c.maximum), c.expected) << c.actualY;
  }
}

TEST(CaptureTilePlanner, OverlappingTilesLoseTheRepeatedBands) {
  // Both bands, scale 1.5: every tile after the first loses its top 160 points, every tile but
  // the last its bottom 200.
  const auto plan = makeCapturePlan(5000, 900, 1.5, {true, true});
  ASSERT_TRUE(plan);
  const auto first = plan->placement(0, true, false, std::nullopt);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->position, CaptureTilePlacement::Position::first);
  EXPECT_EQ(first->cropTopPx, 0);
  EXPECT_EQ(first->cropBottomPx, 300);
  EXPECT_EQ(first->contentEndPx, 1050);
  // Destinations are measured from the bottom of the canvas, so the first tile has the largest
  // one.
  EXPECT_EQ(first->destinationYPx, 7500 - 1050);
  EXPECT_EQ(first->drawHeightPx, 1050);

  const auto middle = plan->placement(540, false, false, first);
  ASSERT_TRUE(middle);
  EXPECT_EQ(middle->position, CaptureTilePlacement::Position::middle);
  EXPECT_EQ(middle->cropTopPx, 240);
  // Offset 540 is pixel 810, and 810 + 240 = 1050, exactly where the first tile's content ended:
  // no row is repeated or lost.
  EXPECT_EQ(middle->contentStartPx, 1050);
  EXPECT_EQ(middle->contentEndPx, 810 + 1350 - 300);

  // The last tile keeps its bottom band and is cut at the page's end.
  const auto last = plan->placement(4100, false, true, middle);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->position, CaptureTilePlacement::Position::last);
  EXPECT_EQ(last->cropBottomPx, 0);
  EXPECT_EQ(last->contentEndPx, 7500);
  EXPECT_EQ(last->destinationYPx, 0);

  // A tile that adds nothing below the previous one has no placement.
  EXPECT_FALSE(plan->placement(100, false, false, middle));
  EXPECT_FALSE(plan->placement(-1, true, false, std::nullopt));
}

TEST(CaptureTilePlanner, TilesWithoutOverlapAreDrawnWhole) {
  const auto plan = makeCapturePlan(5000, 900, 1, {});
  ASSERT_TRUE(plan);
  const auto last = plan->placement(4500, false, true, std::nullopt);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->cropTopPx, 0);
  EXPECT_EQ(last->cropBottomPx, 0);
  EXPECT_EQ(last->drawHeightPx, 900);
  // The result is −400: without overlap the tile keeps its full height instead of being cut at the
  // page's end.
  EXPECT_EQ(last->destinationYPx, 5000 - 4500 - 900);  // runs past the end; the canvas clips
  const auto only = plan->placement(0, true, true, std::nullopt);
  ASSERT_TRUE(only);
  EXPECT_EQ(only->position, CaptureTilePlacement::Position::only);
}

TEST(CaptureTilePlanner, CropRectScalesToTheSnapshot) {
  struct Case {
    std::int64_t width, height, cropTop, cropBottom, drawHeight;
    std::optional<CapturePixelRect> expected;
  };
  // The two crops and the drawn height add up to the height the plan assumed, and the snapshot's
  // height over that sum is the factor. For 1800 over 900 it is 2, so 160 becomes 320 and 540
  // becomes 1080. In the row of twos, each crop of 1 becomes 2/3, which rounds to 1, and 2 − 1 − 1
  // leaves nothing.
  const Case cases[] = {
      {1280, 900, 160, 200, 540, CapturePixelRect{0, 160, 1280, 540}},
      {2560, 1800, 160, 200, 540, CapturePixelRect{0, 320, 2560, 1080}},
      {1280, 901, 0, 0, 900, CapturePixelRect{0, 0, 1280, 901}},
      {2, 2, 1, 1, 1, std::nullopt},  // the crops cover it whole after rounding
      {0, 900, 0, 0, 900, std::nullopt},
      {1280, 900, -1, 0, 900, std::nullopt},
      {1280, 900, 0, 0, 0, std::nullopt},
  };
  for (const auto& c : cases) {
    CaptureTilePlacement placement;
    placement.cropTopPx = c.cropTop;
    placement.cropBottomPx = c.cropBottom;
    placement.drawHeightPx = c.drawHeight;
    EXPECT_EQ(cropRect(c.width, c.height, placement), c.expected) << c.width << "×" << c.height;
  }
}

}  // namespace
}  // namespace kvn
