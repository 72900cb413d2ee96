/*
 * Checks how a capture generation turns its stored image paths into references. The pc image lives
 * in fields of the generation itself, while tablet and sp images live in its optional variants, so
 * the tests fill both places and read them back through one lookup and one ordered list. A
 * reference depends on a path being set, and point sizes are pixel sizes divided by the scale.
 */
#include <gtest/gtest.h>

#include <vector>

#include "KVNCore/Records/CaptureGeneration.hpp"
#include "KVNCore/Records/CaptureImageReference.hpp"

namespace kvn {
namespace {

// Reduces references to their widths, so one comparison covers both which references exist and
// their order.
std::vector<ResponsiveWidth> widthsOf(const std::vector<CaptureImageReference>& references) {
  std::vector<ResponsiveWidth> widths;
  for (const auto& reference : references) widths.push_back(reference.responsiveWidth());
  return widths;
}

TEST(CaptureImageReference, ReferencesFollowPathsSmallToLarge) {
  CaptureGeneration generation;
  generation.captureStatus = CaptureStatus::succeeded;
  generation.path = "capture-pc.png";
  generation.width = 2560;
  generation.height = 10000;
  generation.scale = 2.0;
  generation.variants = CaptureVariants{
      .tablet = CaptureVariant{.width = 1536},  // No path: no reference.
      .sp = CaptureVariant{.path = "capture-sp.png", .width = 780, .height = 5000, .scale = 2.0}};

  EXPECT_EQ(widthsOf(generation.imageReferencesSmallToLarge()),
            (std::vector<ResponsiveWidth>{ResponsiveWidth::sp, ResponsiveWidth::pc}));
  EXPECT_EQ(generation.imageReference(ResponsiveWidth::pc),
            CaptureImageReference(ResponsiveWidth::pc, "capture-pc.png", 2560, 10000, 2.0));
  EXPECT_EQ(generation.imageReference(ResponsiveWidth::sp),
            CaptureImageReference(ResponsiveWidth::sp, "capture-sp.png", 780, 5000, 2.0));
  EXPECT_FALSE(generation.imageReference(ResponsiveWidth::tablet));
  // The generation's own size uses the pc image: 2560 / 2.0 = 1280 and 10000 / 2.0 = 5000. The sp
  // reference divides its own pixels, 780 x 5000, to give 390 x 2500.
  EXPECT_EQ(generation.pointSize(), (CaptureDimensions::Size{1280, 5000}));
  EXPECT_EQ(generation.imageReference(ResponsiveWidth::sp)->pointSize(),
            (CaptureDimensions::Size{390, 2500}));

  // With no variants at all, a lookup for tablet or sp must give an empty result rather than fail.
  generation.variants.reset();
  EXPECT_FALSE(generation.imageReference(ResponsiveWidth::tablet));
  EXPECT_FALSE(generation.imageReference(ResponsiveWidth::sp));
}

TEST(CaptureImageReference, PathDecidesNotStatus) {
  CaptureGeneration failed;
  failed.captureStatus = CaptureStatus::failed;
  EXPECT_TRUE(failed.imageReferencesSmallToLarge().empty());

  // An empty path is still a reference, and a failed generation with a path has one.
  failed.path = "";
  failed.variants = CaptureVariants{.tablet = CaptureVariant{.path = ""}};
  EXPECT_EQ(widthsOf(failed.imageReferencesSmallToLarge()),
            (std::vector<ResponsiveWidth>{ResponsiveWidth::tablet, ResponsiveWidth::pc}));
  // The path gives a reference, but no width, height or scale was set, so there is nothing to
  // compute a point size from.
  EXPECT_FALSE(failed.pointSize());
}

TEST(CaptureImageReference, EqualityComparesAllFields) {
  const CaptureImageReference base(ResponsiveWidth::pc, "a.png", 10, 20, 1.0);
  EXPECT_EQ(base, CaptureImageReference(ResponsiveWidth::pc, "a.png", 10, 20, 1.0));
  EXPECT_NE(base, CaptureImageReference(ResponsiveWidth::tablet, "a.png", 10, 20, 1.0));
  // An absent scale or width differs from any set value, here 1.0 and 10.
  EXPECT_NE(base, CaptureImageReference(ResponsiveWidth::pc, "a.png", 10, 20, std::nullopt));
  EXPECT_NE(base, CaptureImageReference(ResponsiveWidth::pc, "a.png", std::nullopt, 20, 1.0));
}

}  // namespace
}  // namespace kvn
