/*
 * Checks the index rules and the arithmetic behind comparing two captures of one item. Two small
 * builders make an item whose captures stand oldest first; the tests build a model from it, change
 * the pair, width or sliders, and read back indexes, paths, sizes and labels. Indexes are
 * zero-based positions in that list, while the labels and the #1/#2 notes count from 1. The last
 * tests pass plain numbers to static functions that size a difference image, a page and the
 * window.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "KavennaApp/Compare/CompareWindowController.hpp"
#include "KavennaApp/Compare/GenerationCompareModel.hpp"
#include "Support/LibraryItemFixtures.hpp"

namespace kvn {
namespace {

// The day drives both the file name and the capture time, so a larger day is a later capture. The
// fixed size is 1920 pixels at scale 1.5, that is 1280 points. Without a smartphone or tablet path
// the variants stay unset, not empty.
CaptureGeneration generation(int day, std::optional<std::string> smartphonePath = std::nullopt,
                             std::optional<std::string> tabletPath = std::nullopt) {
  CaptureGeneration g;
  g.captureStatus = CaptureStatus::succeeded;
  g.path = "pc-" + std::to_string(day) + ".png";
  g.width = 1920;
  g.height = 22'500;
  g.scale = 1.5;
  g.capturedAt = test::dateAt(1'700'000'000 + 86'400 * day);
  CaptureVariants variants;
  if (smartphonePath) {
    // 780×4000 pixels at scale 2 give the 390×2000 points that the width test expects.
    variants.sp = CaptureVariant{.path = smartphonePath, .width = 780, .height = 4000, .scale = 2};
  }
  if (tabletPath) variants.tablet = CaptureVariant{.path = tabletPath};
  if (smartphonePath || tabletPath) g.variants = variants;
  return g;
}

// Keeps the captures in the order given; the tests pass them oldest first, so a higher index is a
// later generation.
ItemMetadata itemWith(std::vector<CaptureGeneration> generations) {
  ItemMetadata item;
  item.id = "item";
  item.captures = std::move(generations);
  return item;
}

TEST(GenerationCompareModel, StartsOnTheTwoLatestGenerationsInOnionSkinAtPC) {
  const GenerationCompareModel model(itemWith({generation(1), generation(2), generation(3)}));
  EXPECT_EQ(model.olderIndex(), 1);
  EXPECT_EQ(model.newerIndex(), 2);
  EXPECT_EQ(model.mode(), CompareMode::onionSkin);
  EXPECT_EQ(model.compareWidth(), ResponsiveWidth::pc);
  EXPECT_EQ(model.onionOpacity(), 0.5);
  EXPECT_EQ(model.swipeFraction(), 0.5);

  GenerationCompareModel slid(itemWith({generation(1), generation(2)}));
  // Values past either end are pulled back into 0 to 1, not refused: 1.7 becomes 1 and -0.2
  // becomes 0.
  slid.setSwipeFraction(1.7);
  EXPECT_EQ(slid.swipeFraction(), 1.0);
  slid.setSwipeFraction(-0.2);
  EXPECT_EQ(slid.swipeFraction(), 0.0);
  slid.setOnionOpacity(2);
  EXPECT_EQ(slid.onionOpacity(), 1.0);

  // A lone generation stands on both sides, which leaves no step in either direction.
  const GenerationCompareModel single(itemWith({generation(1)}));
  EXPECT_EQ(single.olderIndex(), 0);
  EXPECT_EQ(single.newerIndex(), 0);
  EXPECT_FALSE(single.canStepBack());
  EXPECT_FALSE(single.canStepForward());
}

TEST(GenerationCompareModel, ThePairKeepsTheOlderGenerationFirst) {
  GenerationCompareModel model(itemWith({generation(1), generation(2), generation(3)}));
  model.chooseNewer(0);  // older than the older pick: the two swap
  EXPECT_EQ(model.olderIndex(), 0);
  EXPECT_EQ(model.newerIndex(), 1);
  // From 0/1, an older pick of 2 would come after the newer one, so the two trade places and the
  // pair becomes 1/2.
  model.chooseOlder(2);
  EXPECT_EQ(model.olderIndex(), 1);
  EXPECT_EQ(model.newerIndex(), 2);
  model.chooseOlder(2);  // the same generation on both sides compares it with itself
  EXPECT_EQ(model.olderIndex(), 2);
  EXPECT_EQ(model.newerIndex(), 2);
}

TEST(GenerationCompareModel, StepsMoveThePairAndStopAtTheEnds) {
  GenerationCompareModel model(itemWith({generation(1), generation(2), generation(3)}));
  // The pair moves as a unit, so 0/2 of three can go neither way: forward would need index 3, back
  // index -1.
  model.chooseOlder(0);  // #1/#3
  EXPECT_FALSE(model.canStepBack());
  EXPECT_FALSE(model.canStepForward());
  EXPECT_FALSE(model.stepGenerationPair(1));
  model.chooseNewer(1);  // #1/#2
  EXPECT_FALSE(model.canStepBack());
  EXPECT_TRUE(model.canStepForward());
  EXPECT_TRUE(model.stepGenerationPair(1));
  EXPECT_EQ(model.olderIndex(), 1);
  EXPECT_EQ(model.newerIndex(), 2);
  EXPECT_TRUE(model.canStepBack());
  EXPECT_FALSE(model.canStepForward());
}

TEST(GenerationCompareModel, TheWidthFallsBackToPCWhenThePairDoesNotShareIt) {
  GenerationCompareModel model(itemWith(
      {generation(1), generation(2, "sp-2.png", "tab-2.png"), generation(3, "sp-3.png")}));
  EXPECT_EQ(model.availableCompareWidths(),
            (std::vector<ResponsiveWidth>{ResponsiveWidth::pc, ResponsiveWidth::sp}));
  model.setCompareWidth(ResponsiveWidth::tablet);  // #3 has no tablet image
  EXPECT_EQ(model.compareWidth(), ResponsiveWidth::pc);
  model.setCompareWidth(ResponsiveWidth::sp);
  EXPECT_EQ(model.compareWidth(), ResponsiveWidth::sp);
  EXPECT_EQ(model.imagePath(1), "sp-2.png");
  EXPECT_EQ(model.dimensionText(2), "780×4000px @2x");
  EXPECT_EQ(model.pointSizeForCompareWidth(2), (GenerationCompareModel::Size{390, 2000}));

  // Stepping from 1/2 to 0/1 drops the chosen sp width, because index 0 has no such image.
  ASSERT_TRUE(model.stepGenerationPair(-1));  // #1 has only its PC image
  EXPECT_EQ(model.compareWidth(), ResponsiveWidth::pc);
  EXPECT_EQ(model.availableCompareWidths(), std::vector<ResponsiveWidth>{ResponsiveWidth::pc});
}

TEST(GenerationCompareModel, ImagesLoadAtTheirPixelWidthWithTheLongEdgeHeldInBounds) {
  CaptureGeneration noSize = generation(2);
  noSize.width.reset();
  noSize.height.reset();
  noSize.scale.reset();
  CaptureGeneration huge = generation(3);
  huge.height = 90'000;
  CaptureGeneration small = generation(4);
  small.height = 3000;
  small.scale = 1;
  GenerationCompareModel model(itemWith({generation(1), noSize, huge, small}));
  struct Case {
    std::int64_t index;
    std::int64_t maxPixelWidth, longEdge;
  };
  // The long edge is the height held between 15,000 and 50,000: 3,000 rises to the floor and
  // 90,000 falls to the cap. The pixel width stays 1920 in the capped row.
  const Case cases[] = {
      {0, 1920, 22'500},   // 1280 points at 1.5
      {1, 1280, 15'000},   // no stored size: 1,280 × 15,000 at scale 1
      {2, 1920, 50'000},   // the long edge is capped
      {3, 1920, 15'000},   // and held at its floor
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    const auto load = model.imageLoad(c.index);
    ASSERT_TRUE(load);
    EXPECT_EQ(load->maxPixelWidth, c.maxPixelWidth);
    EXPECT_EQ(load->absoluteMaxLongEdge, c.longEdge);
  }
  EXPECT_FALSE(model.imageLoad(7));
  EXPECT_EQ(model.dimensionText(0), "1920×22500px @1.5x");
  EXPECT_EQ(model.dimensionText(1), "-");
  EXPECT_EQ(model.dimensionText(9), "-");
  EXPECT_EQ(model.generationLabel(9), "-");
  EXPECT_EQ(model.generationLabel(0).rfind("#1 ", 0), 0u);
  // Without a stored size the loaded image's size is shown, else 1,280 × 800.
  EXPECT_EQ(model.pointSize(1, GenerationCompareModel::Size{640, 900}),
            (GenerationCompareModel::Size{640, 900}));
  EXPECT_EQ(model.pointSize(1, std::nullopt), (GenerationCompareModel::Size{1280, 800}));
}

TEST(GenerationCompareModel, TheDifferenceShowsAtTheNarrowerPagesWidth) {
  using Size = GenerationCompareModel::Size;
  // The arguments are the two page sizes, then the width and height of the difference image. The
  // narrower page, 390, already equals the image's width, so the image keeps its size.
  EXPECT_EQ(GenerationCompareModel::differenceDisplaySize({1280, 5000}, {390, 3000}, 390, 1500),
            (Size{390, 1500}));
  // The 600-wide image is stretched by 1280 / 600, so 1406 becomes about 2999.5, close to the
  // shorter page's 3000.
  EXPECT_EQ(GenerationCompareModel::differenceDisplaySize({1280, 5000}, {1280, 3000}, 600, 1406),
            (Size{1280, 1406.0 * 1280 / 600}));
  // Pages without a size still give 1×1, so neither side of the result is zero.
  EXPECT_EQ(GenerationCompareModel::differenceDisplaySize({0, 0}, {0, 0}, 600, 100), (Size{1, 1}));
}

TEST(GenerationCompareModel, PagesWiderThanTheRoomAreReducedToItAndNeverEnlarged) {
  struct Case {
    double contentWidth;
    double availableWidth;
    double scale;
  };
  const Case cases[] = {
      {2580, 1290, 0.5},  // two PC pages side by side in a window of half their width
      {1280, 1330, 1.0},  // one PC page with room to spare stays at its size
      {1280, 1280, 1.0},
      {1280, 0, 1.0},     // the room is not known before the first layout
      {0, 800, 1.0},
  };
  // The scale is available / content, at most 1; a zero on either side gives 1 too.
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(GenerationCompareModel::fitScale(c.contentWidth, c.availableWidth), c.scale)
        << c.contentWidth << " in " << c.availableWidth;
  }
}

TEST(CompareWindowController, TheDefaultSizeIsSevenTenthsOfTheWorkAreaAndAtLeastTheMinimum) {
  using Pair = std::pair<int, int>;
  // 875 × 0.7 is 612.5, which rounds up to 613.
  EXPECT_EQ(CompareWindowController::defaultSize(Pair{1440, 875}), (Pair{1008, 613}));
  // Seven tenths would be 560×350, so both sides are raised to the minimum.
  EXPECT_EQ(CompareWindowController::defaultSize(Pair{800, 500}), (Pair{600, 400}));
  // With no known work area the result equals seven tenths of 1280×800.
  EXPECT_EQ(CompareWindowController::defaultSize(std::nullopt), (Pair{896, 560}));
}

}  // namespace
}  // namespace kvn
