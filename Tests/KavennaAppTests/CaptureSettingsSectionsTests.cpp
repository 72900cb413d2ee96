/*
 * Checks that a choice made in the settings window travels in one go from the picker to the user
 * defaults and on to the capture settings, and is announced when the value changes. In the other
 * direction the pickers reflect the store without writing back to it, even when it holds values
 * they do not offer. The quantization level is derived from two keys, save mode and quality, so
 * hiding the quality does not erase it. One test leaves the window out and reads such stores
 * directly.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "KavennaApp/Services/AppSettings.hpp"
#include "KavennaApp/Settings/CapturePageAppearanceSettingsSection.hpp"
#include "KavennaApp/Settings/CaptureScaleSettingsSection.hpp"
#include "KavennaApp/Settings/WidthSettingsSection.hpp"
#include "SettingsTestSupport.hpp"

namespace kvn {
namespace {

using Quality = PNGQuantizer::Quality;
using test::SettingsViewFixture;

class CaptureTabTest : public SettingsViewFixture {
 protected:
  void SetUp() override {
    SettingsViewFixture::SetUp();
    showTab(SettingsView::Tab::capture);
  }
  CaptureScaleSettingsSection& quality() { return view->captureScaleSection(); }
};

TEST_F(CaptureTabTest, ShowingTheTabWritesNothing) {
  const CaptureSettings before = captureSettings->current();
  showTab(SettingsView::Tab::general);
  showTab(SettingsView::Tab::capture);
  // The defaults file does not even exist, so the selections below come from built-in defaults,
  // not from stored values.
  EXPECT_FALSE(std::filesystem::exists(defaults->filePath()));
  EXPECT_TRUE(captureSettings->current() == before);
  EXPECT_TRUE(announced.empty());
  EXPECT_EQ(quality().scalePicker().selectedValue(), 1.5);
  EXPECT_EQ(quality().saveModePicker().selectedValue(), true);
  EXPECT_EQ(quality().qualityPicker().selectedValue(), "standard");
  EXPECT_EQ(view->pageAppearanceSection().appearancePicker().selectedValue(),
            CapturePageAppearance::system);
}

TEST_F(CaptureTabTest, ChoosingAScaleStoresItAndReachesTheEngineAtOnce) {
  struct Case {
    double chosen;
  };
  // 1.5 comes last and is stored like the others although it is the default; a width row removes
  // its key in that case.
  for (const Case c : {Case{2.0}, Case{1.0}, Case{1.5}}) {
    quality().scalePicker().choose(c.chosen);
    EXPECT_EQ(defaults->number(AppSettings::captureScaleKey), c.chosen);
    EXPECT_EQ(reread().number(AppSettings::captureScaleKey), c.chosen);
    EXPECT_EQ(captureSettings->current().outputScale, c.chosen);
  }
}

TEST_F(CaptureTabTest, SaveModeHidesTheQualityAndKeepsItForLater) {
  quality().qualityPicker().choose("eco");
  EXPECT_EQ(defaults->string(AppSettings::quantizationQualityKey), "eco");
  EXPECT_EQ(captureSettings->current().quantization, Quality::eco);

  quality().saveModePicker().choose(false);
  EXPECT_EQ(defaults->string(AppSettings::captureSaveModeKey), "lossless");
  EXPECT_FALSE(quality().qualityRow().get_visible());
  // Lossless means no quantization at all, so the engine gets an empty value while eco stays in
  // the store for the switch back.
  EXPECT_EQ(captureSettings->current().quantization, std::nullopt);
  EXPECT_EQ(defaults->string(AppSettings::quantizationQualityKey), "eco");

  quality().saveModePicker().choose(true);
  EXPECT_EQ(defaults->string(AppSettings::captureSaveModeKey), "quantize");
  EXPECT_TRUE(quality().qualityRow().get_visible());
  EXPECT_EQ(quality().qualityPicker().selectedValue(), "eco");
  EXPECT_EQ(captureSettings->current().quantization, Quality::eco);
}

TEST_F(CaptureTabTest, PageAppearanceReachesTheEngineAtOnce) {
  auto& picker = view->pageAppearanceSection().appearancePicker();
  picker.choose(CapturePageAppearance::dark);
  EXPECT_EQ(defaults->string(AppSettings::capturePageAppearanceKey), "dark");
  EXPECT_EQ(captureSettings->current().pageAppearance, CapturePageAppearance::dark);
  // Going back to the default writes the word system and does not remove the key.
  picker.choose(CapturePageAppearance::system);
  EXPECT_EQ(defaults->string(AppSettings::capturePageAppearanceKey), "system");
  EXPECT_EQ(captureSettings->current().pageAppearance, CapturePageAppearance::system);
}

// Every choice in the window that changes what a capture gets is announced once, with the new
// value; a choice that changes nothing is not.
TEST_F(CaptureTabTest, TheCaptureSettingsAnnounceEachChangeMadeInTheWindow) {
  quality().scalePicker().choose(2.0);
  ASSERT_EQ(announced.size(), 1u);
  EXPECT_EQ(announced.back().outputScale, 2.0);
  quality().scalePicker().choose(2.0);
  EXPECT_EQ(announced.size(), 1u);

  view->pageAppearanceSection().appearancePicker().choose(CapturePageAppearance::dark);
  ASSERT_EQ(announced.size(), 2u);
  EXPECT_EQ(announced.back().pageAppearance, CapturePageAppearance::dark);
  // An announcement carries the complete settings, so the scale chosen earlier is still in it.
  EXPECT_EQ(announced.back().outputScale, 2.0);

  // The tab change itself announces nothing; the count of 3 comes from the typed 1500 alone.
  showTab(SettingsView::Tab::advanced);
  typeAndReturn(view->widthSection().field(ResponsiveWidth::pc).entry(), "1500");
  ASSERT_EQ(announced.size(), 3u);
  EXPECT_EQ(announced.back().widths.points(ResponsiveWidth::pc), 1500);
  EXPECT_TRUE(announced.back() == captureSettings->current());
}

// The four stored values have the right type but match no choice in their pickers.
class UnofferedStoredValuesTest : public CaptureTabTest {
 protected:
  void prepareDefaults(UserDefaults& store) override {
    store.setNumber(AppSettings::captureScaleKey, 1.2);
    store.setString(AppSettings::captureSaveModeKey, "zip");
    store.setString(AppSettings::quantizationQualityKey, "ultra");
    store.setString(AppSettings::capturePageAppearanceKey, "sepia");
  }
};

TEST_F(UnofferedStoredValuesTest, ShowNoScaleAndTheDefaultsOfTheOthersUntilChosen) {
  // The fallbacks differ: 1.2 leaves the scale picker without a selection, while zip, ultra and
  // sepia are shown as the defaults true, standard and system.
  EXPECT_EQ(quality().scalePicker().selectedValue(), std::nullopt);
  EXPECT_EQ(quality().saveModePicker().selectedValue(), true);
  EXPECT_EQ(quality().qualityPicker().selectedValue(), "standard");
  EXPECT_EQ(view->pageAppearanceSection().appearancePicker().selectedValue(),
            CapturePageAppearance::system);
  // Nothing is rewritten by showing them.
  EXPECT_EQ(defaults->number(AppSettings::captureScaleKey), 1.2);
  EXPECT_EQ(defaults->string(AppSettings::captureSaveModeKey), "zip");

  quality().scalePicker().choose(1.5);
  EXPECT_EQ(defaults->number(AppSettings::captureScaleKey), 1.5);
}

TEST_F(CaptureTabTest, QuantizationPushFollowsTheStoreNotThePickers) {
  struct Case {
    std::optional<std::string> saveMode;
    std::optional<std::string> quality;
    std::optional<Quality> expected;
  };
  // The word lossless turns quantization off whatever the quality says. An absent or unknown save
  // mode acts like quantize, and an absent or unknown quality becomes standard.
  const Case cases[] = {
      {std::nullopt, std::nullopt, Quality::standard},
      {"lossless", "high", std::nullopt},
      {"quantize", "high", Quality::high},
      {"anything", "eco", Quality::eco},
      {"quantize", "unknown", Quality::standard},
  };
  for (const auto& c : cases) {
    // A separate file, not the window's defaults, so the pickers have no part in the result.
    UserDefaults store(folder / "push.json");
    if (c.saveMode) store.setString(AppSettings::captureSaveModeKey, *c.saveMode);
    if (c.quality) store.setString(AppSettings::quantizationQualityKey, *c.quality);
    EXPECT_EQ(CaptureSettingsStore::read(store).quantization, c.expected)
        << c.saveMode.value_or("-") << "/" << c.quality.value_or("-");
    // The cases share push.json; a file left behind would hand its strings to a later case that
    // leaves a key absent.
    std::filesystem::remove(store.filePath());
  }
}

}  // namespace
}  // namespace kvn
