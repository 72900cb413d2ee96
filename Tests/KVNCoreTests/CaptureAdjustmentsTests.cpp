/*
 * Checks a record that holds an adjustment count for each of three widths and, optionally, the
 * regions behind those counts. Setting regions cleans them and replaces that width's count, while
 * setting a count directly discards that width's regions, so the order of calls matters. Decoding
 * is strict about counts, where a bad value throws, and lenient about regions, where unreadable
 * data is dropped and the counts stay. The tests go through the setters first and then through
 * JSON, where the same clamping and cleaning must hold.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "KVNCore/Records/CaptureAdjustments.hpp"

namespace kvn {
namespace {

using Region = CaptureAdjustmentRegion;

// Each region's x is its index, so a test can tell which ones survived a cut. A count of 0 gives
// an empty list.
std::vector<Region> validRegions(std::size_t count) {
  std::vector<Region> regions;
  for (std::size_t i = 0; i < count; ++i) {
    regions.push_back({static_cast<double>(i), 10, 20, 30});
  }
  return regions;
}

TEST(CaptureAdjustments, CountsAreClamped) {
  // Each count is clamped to 0 to 10000 before the total is taken: 0 + 3 + 10000 gives 10003, not
  // the 19998 of the raw inputs.
  const CaptureAdjustments adjustments(-5, 3, 20000);
  EXPECT_EQ(adjustments.pc(), 0);
  EXPECT_EQ(adjustments.tablet(), 3);
  EXPECT_EQ(adjustments.sp(), 10000);
  EXPECT_EQ(adjustments.totalCount(), 10003);
  EXPECT_FALSE(adjustments.hasRegions());
  EXPECT_TRUE(adjustments.regions(ResponsiveWidth::pc).empty());
  EXPECT_TRUE(CaptureAdjustments(0, 0, 0).isEmpty());
  EXPECT_FALSE(CaptureAdjustments(0, 0, 1).isEmpty());

  CaptureAdjustments changed;
  // The two ends of the 64-bit range must land on 0 and 10000, so clamping has to work without
  // wrapping around.
  changed.setCount(std::numeric_limits<std::int64_t>::min(), ResponsiveWidth::pc);
  changed.setCount(std::numeric_limits<std::int64_t>::max(), ResponsiveWidth::sp);
  EXPECT_EQ(changed.count(ResponsiveWidth::pc), 0);
  EXPECT_EQ(changed.count(ResponsiveWidth::sp), 10000);
}

TEST(CaptureAdjustments, RegionsAreCleanedOnSet) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    Region given;
    // No value means the region is dropped, not stored in a changed form.
    std::optional<Region> stored;
  };
  // Finite values out of range are pulled to the nearest end of 0 to 1,000,000, so x -20 becomes 0
  // and width 5,000,000 becomes 1,000,000. A width or height of zero or less, or a number that is
  // not finite, drops the whole region instead.
  const Case cases[] = {
      {{-20, 2'000'000, 5'000'000, 10}, Region{0, 1'000'000, 1'000'000, 10}},
      {{1.5, 2.5, 3.5, 4.5}, Region{1.5, 2.5, 3.5, 4.5}},
      {{0, 0, 0, 10}, std::nullopt},
      {{0, 0, 10, -1}, std::nullopt},
      {{0, 0, 10, nan}, std::nullopt},
      {{inf, 0, 10, 10}, std::nullopt},
      {{0, -inf, 10, 10}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given.toJSON().dump());
    CaptureAdjustments adjustments;
    adjustments.setRegions({c.given}, ResponsiveWidth::tablet);
    const auto stored = adjustments.regions(ResponsiveWidth::tablet);
    if (c.stored) {
      // This must stop the test on failure, because the next line reads the first element.
      ASSERT_EQ(stored.size(), 1u);
      EXPECT_EQ(stored[0], *c.stored);
      EXPECT_EQ(adjustments.count(ResponsiveWidth::tablet), 1);
    } else {
      EXPECT_TRUE(stored.empty());
      EXPECT_FALSE(adjustments.hasRegions());
      EXPECT_EQ(adjustments.count(ResponsiveWidth::tablet), 0);
    }
  }
}

TEST(CaptureAdjustments, OnlyTheFirstFiveHundredRegionsAreConsidered) {
  CaptureAdjustments adjustments(1, 0, 2);
  // Of the 600 given, 500 are kept and the tablet count goes from 0 to 500. The other two widths
  // keep the counts from the constructor.
  adjustments.setRegions(validRegions(600), ResponsiveWidth::tablet);
  EXPECT_EQ(adjustments.regions(ResponsiveWidth::tablet).size(), 500u);
  // An x of 499 on the last kept region shows that the list is cut at its end.
  EXPECT_EQ(adjustments.regions(ResponsiveWidth::tablet).back().x, 499);
  EXPECT_EQ(adjustments.count(ResponsiveWidth::tablet), 500);
  EXPECT_EQ(adjustments.pc(), 1);
  EXPECT_EQ(adjustments.sp(), 2);

  // The 501st region is never looked at, even when all before it are dropped.
  std::vector<Region> mostlyInvalid(500, Region{0, 0, 0, 0});
  mostlyInvalid.push_back({0, 0, 10, 10});
  CaptureAdjustments other;
  // The cut to 500 comes before cleaning. In the other order the one valid region would be kept.
  other.setRegions(mostlyInvalid, ResponsiveWidth::sp);
  EXPECT_TRUE(other.regions(ResponsiveWidth::sp).empty());
  EXPECT_FALSE(other.hasRegions());
}

TEST(CaptureAdjustments, EmptiedRegionsWriteNull) {
  CaptureAdjustments adjustments;
  adjustments.setRegions(validRegions(2), ResponsiveWidth::sp);
  EXPECT_TRUE(adjustments.toJSON()["regions"].is_object());
  // Clearing the only width that has regions turns the whole value back to null, not to an object
  // of empty lists, and takes the count from 2 to 0.
  adjustments.setRegions({}, ResponsiveWidth::sp);
  EXPECT_FALSE(adjustments.hasRegions());
  EXPECT_EQ(adjustments.sp(), 0);
  EXPECT_EQ(adjustments.toJSON(), R"({"pc": 0, "tablet": 0, "sp": 0, "regions": null})"_json);
}

TEST(CaptureAdjustments, SetCountRemovesThatWidthsRegions) {
  CaptureAdjustments adjustments;
  adjustments.setRegions(validRegions(2), ResponsiveWidth::sp);
  adjustments.setRegions(validRegions(1), ResponsiveWidth::pc);
  // A count set by hand no longer describes the stored regions, so they are removed for this width
  // only.
  adjustments.setCount(7, ResponsiveWidth::sp);
  EXPECT_EQ(adjustments.sp(), 7);
  EXPECT_TRUE(adjustments.regions(ResponsiveWidth::sp).empty());
  EXPECT_EQ(adjustments.regions(ResponsiveWidth::pc).size(), 1u);
  // pc is the last width with regions, so removing them leaves nothing to write.
  adjustments.setCount(4, ResponsiveWidth::pc);
  EXPECT_FALSE(adjustments.hasRegions());
  EXPECT_TRUE(adjustments.toJSON()["regions"].is_null());
}

TEST(CaptureAdjustments, RoundTripKeepsEveryWidth) {
  CaptureAdjustments adjustments(0, 9, 0);
  adjustments.setRegions({{1, 2, 3, 4}}, ResponsiveWidth::pc);
  adjustments.setRegions({{5, 6, 7, 8}, {9, 10, 11, 12}}, ResponsiveWidth::sp);
  const JSON json = adjustments.toJSON();
  // As soon as one width has regions, a list is written for each width, even an empty one. The
  // decoder needs this, since it drops the regions when a list is missing.
  EXPECT_EQ(json["regions"]["tablet"], JSON::array());
  EXPECT_EQ(json["regions"]["sp"][1],
            R"({"x": 9.0, "y": 10.0, "width": 11.0, "height": 12.0})"_json);
  EXPECT_EQ(CaptureAdjustments::fromJSON(json), adjustments);
}

TEST(CaptureAdjustments, DecodingCounts) {
  struct Case {
    const char* json;
    std::int64_t pc, tablet, sp;
  };
  // A missing or null count reads as 0, and numbers are clamped as in the setters. A float is
  // accepted when it is whole, as with 3.0.
  const Case cases[] = {
      {R"({"pc": 2})", 2, 0, 0},
      {R"({"pc": null, "tablet": -4, "sp": 123456})", 0, 0, 10000},
      {R"({"pc": 3.0})", 3, 0, 0},
      {R"({})", 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    const auto read = CaptureAdjustments::fromJSON(JSON::parse(c.json));
    EXPECT_EQ(read.pc(), c.pc);
    EXPECT_EQ(read.tablet(), c.tablet);
    EXPECT_EQ(read.sp(), c.sp);
    EXPECT_FALSE(read.hasRegions());
  }
  // A count that is present must be a whole number that can be held: 1.5 has a fraction, and 1e30
  // does not fit in 64 bits. An array in place of the object fails too.
  const char* failing[] = {R"({"pc": "2"})", R"({"sp": true})", R"({"tablet": 1.5})",
                           R"({"pc": 1e30})", R"([1, 2, 3])"};
  for (const char* json : failing) {
    SCOPED_TRACE(json);
    EXPECT_THROW(CaptureAdjustments::fromJSON(JSON::parse(json)), DecodingError);
  }
}

TEST(CaptureAdjustments, UnreadableRegionsAreDroppedWithoutError) {
  // One bad entry discards the regions of all widths. In the last case the pc region is valid, but
  // the null under sp loses it as well.
  const char* regions[] = {
      R"("regions": 5)",
      R"("regions": [])",
      R"("regions": {"pc": [], "tablet": []})",
      R"("regions": {"pc": {}, "tablet": [], "sp": []})",
      R"("regions": {"pc": [{"x": 1, "y": 1, "width": 1}], "tablet": [], "sp": []})",
      R"("regions": {"pc": [{"x": "1", "y": 1, "width": 1, "height": 1}], "tablet": [], "sp": []})",
      R"("regions": {"pc": [7], "tablet": [], "sp": []})",
      R"("regions": {"pc": [{"x": 1, "y": 1, "width": 1, "height": 1}], "tablet": [], "sp": [null]})",
  };
  for (const char* part : regions) {
    SCOPED_TRACE(part);
    const std::string json = std::string(R"({"pc": 1, "tablet": 2, "sp": 3, )") + part + "}";
    CaptureAdjustments read;
    ASSERT_NO_THROW(read = CaptureAdjustments::fromJSON(JSON::parse(json)));
    EXPECT_EQ(read, CaptureAdjustments(1, 2, 3));
  }
}

TEST(CaptureAdjustments, DecodedRegionsAreCleanedAndRaiseCounts) {
  // A decoded count becomes the larger of the stored count and the number of regions left after
  // cleaning: pc takes 3 over 1, tablet keeps 9 over 3. The setter differs, as it replaces the
  // count.
  const JSON stored = R"({
      "pc": 1, "tablet": 9, "sp": 0,
      "regions": {
        "pc": [{"x": 0, "y": 0, "width": 10, "height": 10},
               {"x": -5, "y": 3, "width": 10, "height": 10},
               {"x": 1, "y": 1, "width": 2000000, "height": 10}],
        "tablet": [{"x": 0, "y": 0, "width": 1, "height": 1},
                   {"x": 0, "y": 0, "width": 1, "height": 1},
                   {"x": 0, "y": 0, "width": 1, "height": 1}],
        "sp": [{"x": 0, "y": 0, "width": 0, "height": 10}]
      }})"_json;
  const CaptureAdjustments read = CaptureAdjustments::fromJSON(stored);
  EXPECT_EQ(read.pc(), 3);      // raised to the number of regions
  EXPECT_EQ(read.tablet(), 9);  // larger stored count kept
  EXPECT_EQ(read.sp(), 0);      // the only region was dropped
  EXPECT_EQ(read.regions(ResponsiveWidth::pc)[1], (Region{0, 3, 10, 10}));
  EXPECT_EQ(read.regions(ResponsiveWidth::pc)[2].width, 1'000'000);
  EXPECT_TRUE(read.regions(ResponsiveWidth::sp).empty());

  // Cleaning may leave no region at all while the stored count stands, so a count above 0 does not
  // imply regions.
  const JSON onlyInvalid = R"({"pc": 2, "regions": {
      "pc": [{"x": 0, "y": 0, "width": -1, "height": 10}], "tablet": [], "sp": []}})"_json;
  const CaptureAdjustments cleaned = CaptureAdjustments::fromJSON(onlyInvalid);
  EXPECT_FALSE(cleaned.hasRegions());
  EXPECT_EQ(cleaned.pc(), 2);
  EXPECT_TRUE(cleaned.toJSON()["regions"].is_null());
}

TEST(CaptureAdjustments, DecodingCapsStoredRegionLists) {
  JSON list = JSON::array();
  for (int i = 0; i < 700; ++i) list.push_back({{"x", i}, {"y", 0}, {"width", 1}, {"height", 1}});
  // The empty tablet and sp lists are needed here, because without them the pc list would be
  // dropped too. The cap applies before the count is raised, so pc ends at 500, not 700.
  const JSON stored = {
      {"pc", 0}, {"regions", {{"pc", list}, {"tablet", JSON::array()}, {"sp", JSON::array()}}}};
  const CaptureAdjustments read = CaptureAdjustments::fromJSON(stored);
  EXPECT_EQ(read.regions(ResponsiveWidth::pc).size(), 500u);
  EXPECT_EQ(read.pc(), 500);
}

}  // namespace
}  // namespace kvn
