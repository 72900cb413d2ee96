/*
 * Checks the conversion of a stored pixel size and scale into a size in points, using values that
 * a damaged record may hold. The scale is first brought into 1 to 16, then both sides are divided
 * by it. An absent or negative side, a height of 0 or a result that is too long gives no size.
 */
#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "KVNCore/Records/CaptureDimensions.hpp"

namespace kvn {
namespace {

using CaptureDimensions::pointSize;
using CaptureDimensions::Size;

TEST(CaptureDimensions, PointSizeGuardsDamagedRecords) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::optional<std::int64_t> pixelWidth;
    std::optional<std::int64_t> pixelHeight;
    std::optional<double> scale;
    std::optional<Size> expected;
  };
  // The length limit applies after the division: 600,000 pixels at scale 2 are 300,000 points and
  // refused, but at scale 3 they are 200,000 and accepted. An infinite scale falls back to 1, not
  // to the upper bound of 16.
  const Case cases[] = {
      {"scale 2", 2560, 10000, 2.0, Size{1280, 5000}},
      {"scale 0.5 counts as 1", 800, 600, 0.5, Size{800, 600}},
      {"absent scale counts as 1", 800, 600, std::nullopt, Size{800, 600}},
      {"infinite scale counts as 1", 800, 600, kInfinity, Size{800, 600}},
      {"NaN scale counts as 1", 800, 600, kNaN, Size{800, 600}},
      {"negative scale counts as 1", 800, 600, -2.0, Size{800, 600}},
      {"scale 32 counts as 16", 3200, 1600, 32.0, Size{200, 100}},
      {"height 0", 800, 0, 1.0, std::nullopt},
      {"negative height", 800, -1, 1.0, std::nullopt},
      {"negative width", -800, 600, 1.0, std::nullopt},
      {"absent width", std::nullopt, 600, 1.0, std::nullopt},
      {"absent height", 800, std::nullopt, 1.0, std::nullopt},
      {"300,000 points is too long", 1000, 600'000, 2.0, std::nullopt},
      {"200,000 points is accepted", 1500, 600'000, 3.0, Size{500, 200'000}},
      {"250,000 points is the inclusive limit", 250'000, 1, 1.0, Size{250'000, 1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pointSize(c.pixelWidth, c.pixelHeight, c.scale), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace kvn
