/*
 * Checks how a capture generation becomes a list of preview sources, one for each responsive width
 * whose image name resolves to a path, and when two thumbnail slots compare equal. generation()
 * builds the sample record and refusing() builds the name resolver; both go into
 * PreviewSource::responsiveSources(), whose result is compared by width, size, adjustment count
 * and label. The resolver just joins path strings, so the named images need not exist.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "KVNCore/Records/CaptureAdjustments.hpp"
#include "KavennaApp/Library/GenerationThumbnailSlot.hpp"
#include "KavennaApp/Library/PreviewSource.hpp"

namespace kvn {
namespace {

// A generation with a PC image (1280 × 3000 at scale 1) and a smartphone image without pixel
// sizes.
CaptureGeneration generation() {
  CaptureGeneration g;
  g.captureStatus = CaptureStatus::succeeded;
  g.path = "pc.png";
  g.width = 1280;
  g.height = 3000;
  g.scale = 1;
  CaptureVariants variants;
  variants.sp = CaptureVariant{.path = "sp.png"};
  g.variants = variants;
  return g;
}

// The name is captured by value, so the returned resolver stays usable after the argument string
// is gone. A nullopt answer makes the caller drop the width that uses this name.
PreviewSource::ImageURLResolver refusing(const std::string& refused) {
  return [refused](const std::string& name) -> std::optional<std::filesystem::path> {
    if (name == refused) return std::nullopt;
    return std::filesystem::path("/library/items/item") / name;
  };
}

std::vector<ResponsiveWidth> widths(const std::vector<PreviewSource>& sources) {
  std::vector<ResponsiveWidth> out;
  for (const auto& source : sources) out.push_back(source.width);
  return out;
}

TEST(PreviewSource, ListsTheResolvableWidthsSmallestFirstWithTheirSizes) {
  const auto sources = PreviewSource::responsiveSources(generation(), refusing(""));
  // An ASSERT, because the lines below index sources[0] and sources[1] and would read past the end
  // of a shorter list.
  ASSERT_EQ(widths(sources), (std::vector<ResponsiveWidth>{ResponsiveWidth::sp, ResponsiveWidth::pc}));
  EXPECT_EQ(sources[0].label, "スマホ（390px）");
  EXPECT_FALSE(sources[0].pointSize);
  EXPECT_FALSE(sources[0].maxPixelWidth);
  EXPECT_FALSE(sources[0].maxPixelLongEdge);
  EXPECT_EQ(sources[1].imageURL, "/library/items/item/pc.png");
  EXPECT_EQ(sources[1].pointSize, (CaptureDimensions::Size{1280, 3000}));
  // With scale 1 the pixel limits equal the recorded size: 1280 for the width, and the longer of
  // 1280 and 3000 for the long edge.
  EXPECT_EQ(sources[1].maxPixelWidth, 1280);
  EXPECT_EQ(sources[1].maxPixelLongEdge, 3000);

  // A refused name leaves its width out; the others keep their order.
  EXPECT_EQ(widths(PreviewSource::responsiveSources(generation(), refusing("sp.png"))),
            std::vector<ResponsiveWidth>{ResponsiveWidth::pc});
  CaptureGeneration none;
  EXPECT_TRUE(PreviewSource::responsiveSources(none, refusing("")).empty());
}

TEST(PreviewSource, TheAdjustmentCountIsNeverNegativeNorBelowTheRegions) {
  struct Case {
    const char* name;
    std::optional<CaptureAdjustments> adjustments;
    std::int64_t expectedCount;
    std::size_t expectedRegions;
    std::optional<std::string> expectedLabel;
  };
  // Three inputs for the pc width: a bare count of 3, two regions with no count set, and a count
  // of -4. The expected counts are 3, 2 and 0, and the last one gets no label.
  CaptureAdjustments counted;
  counted.setCount(3, ResponsiveWidth::pc);
  CaptureAdjustments withRegions;
  withRegions.setRegions({{.x = 0, .y = 0, .width = 10, .height = 10},
                          {.x = 0, .y = 20, .width = 10, .height = 10}},
                         ResponsiveWidth::pc);
  CaptureAdjustments negative;
  negative.setCount(-4, ResponsiveWidth::pc);
  const Case cases[] = {
      {"counts without regions", counted, 3, 0, "調整あり・3件"},
      {"regions", withRegions, 2, 2, "調整あり・2件"},
      {"a negative count", negative, 0, 0, std::nullopt},
      {"no adjustments", std::nullopt, 0, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CaptureGeneration g = generation();
    if (c.adjustments) g.setAdjustments(*c.adjustments);
    const auto sources = PreviewSource::responsiveSources(g, refusing(""));
    ASSERT_EQ(sources.size(), 2u);
    const PreviewSource& pc = sources[1];
    EXPECT_EQ(pc.adjustmentCount, c.expectedCount);
    EXPECT_EQ(pc.adjustmentRegions.size(), c.expectedRegions);
    EXPECT_EQ(pc.adjustmentLabel(), c.expectedLabel);
    // The adjustments were stored for pc, so the sp source of the same generation must stay
    // without a label.
    EXPECT_EQ(sources[0].adjustmentLabel(), std::nullopt);
  }
}

TEST(GenerationThumbnailSlot, SlotsAreEqualByKindWidthAndIndex) {
  using Slot = GenerationThumbnailSlot;
  EXPECT_NE(Slot::available(ResponsiveWidth::pc, 0), Slot::available(ResponsiveWidth::pc, 1));
  EXPECT_NE(Slot::available(ResponsiveWidth::pc, 0), Slot::failed(ResponsiveWidth::pc));
  EXPECT_EQ(Slot::failed(ResponsiveWidth::tablet), Slot::failed(ResponsiveWidth::tablet));
  EXPECT_NE(Slot::failed(ResponsiveWidth::tablet), Slot::failed(ResponsiveWidth::sp));
  EXPECT_TRUE(Slot::available(ResponsiveWidth::sp, 2).isAvailable());
  EXPECT_FALSE(Slot::failed(ResponsiveWidth::sp).isAvailable());
}

}  // namespace
}  // namespace kvn
