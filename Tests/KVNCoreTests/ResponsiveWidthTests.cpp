/*
 * Checks how loosely typed input is turned into a small closed set of capture settings: width
 * names, zoom scales and page appearances. The scale tests feed tables of optional doubles,
 * including absent, NaN and infinite ones, through snapping, clamping and text formatting. The
 * name tests pass raw values to the parser and also accept only exact spellings. Unknown names
 * give an empty optional, while unknown JSON raises a decoding error.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <unordered_set>

#include "KVNCore/Records/CapturePageAppearance.hpp"
#include "KVNCore/Records/CaptureScale.hpp"
#include "KVNCore/Records/ResponsiveWidth.hpp"

namespace kvn {
namespace {

TEST(ResponsiveWidth, RawValuesKeysAndLabels) {
  EXPECT_EQ(ResponsiveWidth::fromRawValue("pc"), ResponsiveWidth::pc);
  EXPECT_EQ(ResponsiveWidth::fromRawValue("tablet"), ResponsiveWidth::tablet);
  EXPECT_EQ(ResponsiveWidth::fromRawValue("sp"), ResponsiveWidth::sp);
  // Near misses must fail: matching is case-sensitive, does not trim the leading space in " pc",
  // and gives no default for an empty string.
  for (const char* text : {"PC", "Pc", " pc", "", "smartphone"}) {
    EXPECT_EQ(ResponsiveWidth::fromRawValue(text), std::nullopt) << text;
  }
  EXPECT_EQ(ResponsiveWidth::tablet.fileSuffix(), "tablet");
  EXPECT_EQ(ResponsiveWidth::sp.pointsKey(), "KVNWidthPoints-sp");
  EXPECT_EQ(ResponsiveWidth::pc.viewportHeightKey(), "KVNViewportHeight-pc");
  EXPECT_EQ(ResponsiveWidth::pc.label(), "PC");
  EXPECT_FALSE(ResponsiveWidth::tablet.label().empty());
  EXPECT_NE(ResponsiveWidth::tablet.label(), ResponsiveWidth::sp.label());
  EXPECT_EQ(ResponsiveWidth::allCases,
            (std::array{ResponsiveWidth::pc, ResponsiveWidth::tablet, ResponsiveWidth::sp}));
  EXPECT_EQ(ResponsiveWidth::variantCases,
            (std::array{ResponsiveWidth::tablet, ResponsiveWidth::sp}));
  // Building the set needs a hash for the type, and three entries show that no two widths compare
  // equal.
  std::unordered_set<ResponsiveWidth> set(ResponsiveWidth::allCases.begin(),
                                          ResponsiveWidth::allCases.end());
  EXPECT_EQ(set.size(), 3u);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

TEST(CaptureScale, NearestAllowedSnapsWithTiesToTheSmallerValue) {
  struct Case {
    std::optional<double> value;
    double expected;
  };
  // The allowed steps seen here are 1.0, 1.5 and 2.0. 1.25 is halfway between the first two and
  // goes down to 1.0, and 1.75 likewise goes to 1.5. Infinity is treated like an absent value and
  // gives 1.5, not the nearest end, whereas the finite 1e300 gives 2.0.
  const Case cases[] = {
      {std::nullopt, 1.5}, {kInfinity, 1.5}, {-kInfinity, 1.5}, {kNaN, 1.5},
      {0.2, 1.0},          {-3, 1.0},        {1.0, 1.0},        {1.25, 1.0},
      {1.26, 1.5},         {1.3, 1.5},       {1.5, 1.5},        {1.75, 1.5},
      {1.8, 2.0},          {2.0, 2.0},       {3.0, 2.0},        {1e300, 2.0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CaptureScale::nearestAllowed(c.value), c.expected)
        << (c.value ? std::to_string(*c.value) : "none");
  }
}

TEST(CaptureScale, NormalizedClampsToTheSafeRange) {
  struct Case {
    std::optional<double> value;
    double expected;
  };
  // Unlike snapping, this keeps in-between values such as 3.7 and falls back to 1.0. Infinity also
  // falls back to 1.0 instead of being cut to the upper limit of 16, which is what happens to 20.
  const Case cases[] = {{std::nullopt, 1.0}, {kNaN, 1.0}, {kInfinity, 1.0}, {0, 1.0},   {-3, 1.0},
                        {0.5, 1.0},          {1.5, 1.5},  {3.7, 3.7},       {16, 16.0}, {20, 16.0}};
  for (const auto& c : cases) {
    EXPECT_EQ(CaptureScale::normalized(c.value), c.expected)
        << (c.value ? std::to_string(*c.value) : "none");
  }
}

TEST(CaptureScale, DisplayText) {
  struct Case {
    std::optional<double> value;
    const char* expected;
  };
  // Out-of-range values are clamped before formatting, so 100 reads "16x". A value within a tiny
  // distance of a whole number loses its decimal: 2.0004 gives "2x", but 1.998 is too far off and
  // is rounded to "2.0x".
  const Case cases[] = {
      {std::nullopt, "1x"}, {1.5, "1.5x"}, {2.0004, "2x"}, {1.998, "2.0x"},
      {1.26, "1.3x"},       {100, "16x"},  {0.5, "1x"},    {kNaN, "1x"},
      {-2, "1x"},           {2.5, "2.5x"}, {3.0, "3x"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CaptureScale::displayText(c.value), c.expected)
        << (c.value ? std::to_string(*c.value) : "none");
  }
}

TEST(CapturePageAppearance, ClosedRawValuesAndJSON) {
  for (CapturePageAppearance appearance : CapturePageAppearance::allCases) {
    EXPECT_EQ(CapturePageAppearance::fromRawValue(appearance.rawValue()), appearance);
    EXPECT_EQ(CapturePageAppearance::fromJSON(appearance.toJSON()), appearance);
  }
  EXPECT_EQ(CapturePageAppearance::dark.toJSON(), JSON("dark"));
  EXPECT_EQ(CapturePageAppearance::fromRawValue("Dark"), std::nullopt);
  EXPECT_EQ(CapturePageAppearance::fromRawValue(""), std::nullopt);
  try {
    // The second argument names the place being decoded, and the error must carry it back as its
    // coding path.
    CapturePageAppearance::fromJSON(JSON("Dark"), "appearance");
    FAIL() << "decoded";
  } catch (const DecodingError& error) {
    EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(error.codingPath(), "appearance");
  }
  // A number is the wrong JSON type, not an unknown name, yet it must surface as the same
  // exception type.
  EXPECT_THROW(CapturePageAppearance::fromJSON(JSON(1)), DecodingError);
}

}  // namespace
}  // namespace kvn
