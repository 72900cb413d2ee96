/*
 * Checks how the user defaults become the one settings value that a capture gets.
 * CaptureSettingsStore::read derives it once, while a store object follows the defaults it was
 * built on, keeps its value up to date and signals actual changes. Absent keys give built-in
 * values, widths and heights are clamped while reading, and the stored quality is ignored when the
 * save mode is lossless. The store object may go before its defaults.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KavennaApp/Services/CaptureSettingsStore.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace kvn {
namespace {

using Quality = PNGQuantizer::Quality;

class CaptureSettingsStoreTest : public ::testing::Test {
 protected:
  // Declared before defaults, whose path is built from it; members are constructed in this order
  // and destroyed in reverse.
  test::TemporaryDirectory folder;
  UserDefaults defaults{folder / "defaults.json"};
};

// The value a capture gets is what the user defaults hold, each setting read by its own rule.
TEST_F(CaptureSettingsStoreTest, TheValueEqualsTheStoredSettings) {
  struct Case {
    const char* name;
    std::function<void(UserDefaults&)> store;
    double maxPageHeight;
    bool seamCorrection;
    double outputScale;
    CapturePageAppearance appearance;
    std::optional<Quality> quantization;
    CaptureWidths widths;
  };
  CaptureWidths clamped;
  // Expected result of the last case: a stored tablet width of 5000 is cut to 3840 and an sp
  // height of 10 raised to 400, with the rest at their defaults.
  clamped[ResponsiveWidth::tablet].points = 3840;
  clamped[ResponsiveWidth::sp].viewportHeight = 400;
  const Case cases[] = {
      {"nothing stored", [](UserDefaults&) {}, 25000, true, 1.5, CapturePageAppearance::system,
       Quality::standard, {}},
      {"lossless ignores the stored quality",
       [](UserDefaults& d) {
         // Keys are spelled out as text, so the test fails if the store starts to read under
         // another name.
         d.setString("KVNCaptureSaveMode", "lossless");
         d.setString("KVNQuantizationQuality", "high");
       },
       25000, true, 1.5, CapturePageAppearance::system, std::nullopt, {}},
      {"quantize with a stored quality",
       [](UserDefaults& d) {
         d.setString("KVNCaptureSaveMode", "quantize");
         d.setString("KVNQuantizationQuality", "eco");
       },
       25000, true, 1.5, CapturePageAppearance::system, Quality::eco, {}},
      {"zero height is the automatic limit",
       [](UserDefaults& d) { d.setInteger("KVNMaxCaptureHeight", 0); }, 0, true, 1.5,
       CapturePageAppearance::system, Quality::standard, {}},
      {"every value changed",
       [](UserDefaults& d) {
         // Save mode and quality stay unset here, so quantization is still standard.
         d.setInteger("KVNMaxCaptureHeight", 40000);
         d.setBoolean("KVNReduceFixedStickyOverlap", false);
         d.setNumber("KVNCaptureScale", 2.0);
         d.setString("KVNCapturePageAppearance", "dark");
       },
       40000, false, 2.0, CapturePageAppearance::dark, Quality::standard, {}},
      {"widths within their bounds",
       [](UserDefaults& d) {
         d.setInteger("KVNWidthPoints-tablet", 5000);
         d.setInteger("KVNViewportHeight-sp", 10);
       },
       25000, true, 1.5, CapturePageAppearance::system, Quality::standard, clamped},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UserDefaults store(folder / (std::string(c.name) + ".json"));
    c.store(store);
    // Both ways to get the value must agree. The braces hold copies, so the second one stays valid
    // after its temporary store is gone.
    for (const CaptureSettings& settings :
         {CaptureSettingsStore::read(store), CaptureSettingsStore(store).current()}) {
      EXPECT_EQ(settings.maxPageHeight, c.maxPageHeight);
      EXPECT_EQ(settings.seamCorrection, c.seamCorrection);
      EXPECT_EQ(settings.outputScale, c.outputScale);
      EXPECT_EQ(settings.pageAppearance, c.appearance);
      EXPECT_EQ(settings.quantization, c.quantization);
      EXPECT_TRUE(settings.widths == c.widths);
    }
  }
}

// Every stored change of a capture setting reaches the value within the write and is announced
// once; other keys and rewrites of the same value are not announced.
TEST_F(CaptureSettingsStoreTest, FollowsItsDefaultsAndAnnouncesEachChange) {
  CaptureSettingsStore store(defaults);
  std::vector<CaptureSettings> announced;
  store.signalChanged().connect(
      [&](const CaptureSettings& settings) { announced.push_back(settings); });

  defaults.setInteger(ResponsiveWidth::pc.pointsKey(), 1600);
  EXPECT_EQ(store.current().widths.points(ResponsiveWidth::pc), 1600);
  // Neither this write nor the next may announce: this one repeats 1600, the next is no capture
  // setting.
  defaults.setInteger(ResponsiveWidth::pc.pointsKey(), 1600);
  defaults.setBoolean("KVNTagFilterMatchAll", true);
  // The value goes from the default 900 to the clamped 400, and that is what gets announced, not
  // the stored 10.
  defaults.setInteger(ResponsiveWidth::pc.viewportHeightKey(), 10);
  EXPECT_EQ(store.current().widths.viewportHeightPoints(ResponsiveWidth::pc), 400);
  // Removing a key counts as a change too: the width falls back to 1280 while the height stays 400
  // until its own key goes.
  defaults.remove(ResponsiveWidth::pc.pointsKey());
  defaults.remove(ResponsiveWidth::pc.viewportHeightKey());
  EXPECT_TRUE(store.current() == CaptureSettingsStore::read(defaults));
  EXPECT_EQ(store.current().widths.points(ResponsiveWidth::pc), 1280);
  EXPECT_EQ(store.current().widths.viewportHeightPoints(ResponsiveWidth::pc), 900);

  struct Announcement {
    int points;
    int viewportHeight;
  };
  const Announcement expected[] = {{1600, 900}, {1600, 400}, {1280, 400}, {1280, 900}};
  // Stops here on a mismatch, because the loop below indexes expected by the length of announced.
  ASSERT_EQ(announced.size(), std::size(expected));
  for (std::size_t i = 0; i < announced.size(); ++i) {
    EXPECT_EQ(announced[i].widths.points(ResponsiveWidth::pc), expected[i].points) << i;
    EXPECT_EQ(announced[i].widths.viewportHeightPoints(ResponsiveWidth::pc),
              expected[i].viewportHeight)
        << i;
  }
}

// A store that is gone no longer follows its defaults, which go on working.
TEST_F(CaptureSettingsStoreTest, DefaultsOutliveTheStore) {
  int announcements = 0;
  {
    CaptureSettingsStore store(defaults);
    store.signalChanged().connect([&](const CaptureSettings&) { ++announcements; });
    defaults.setNumber("KVNCaptureScale", 2.0);
  }
  // The store was destroyed at the end of the block, so this write must not reach its handler and
  // the count stays at 1, from the write of 2.0.
  defaults.setNumber("KVNCaptureScale", 1.0);
  EXPECT_EQ(announcements, 1);
  EXPECT_EQ(defaults.number("KVNCaptureScale"), 1.0);
}

}  // namespace
}  // namespace kvn
