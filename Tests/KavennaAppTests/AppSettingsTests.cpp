/*
 * Checks how typed settings are read from and written to a file-backed key-value store. Each test
 * gets a fresh store in its own temporary folder, plants raw values under a setting's key and
 * reads them through the typed getter, so missing, mistyped and out-of-range values are covered as
 * well as good ones. Setter tests go the other way and look at the raw stored value. The tables
 * reuse one store for all their rows, so a row has to overwrite or remove what the row before
 * left. Opening a second store on the same path shows what survives in the file.
 */
#include <gtest/gtest.h>

#include <glib.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "KVNCore/Records/CaptureScale.hpp"
#include "KVNCore/Storage/LibraryBookmarkStore.hpp"
#include "KavennaApp/Services/AppSettings.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace kvn {
namespace {

using AppSettings::CaptureWidthMode;
using Quality = PNGQuantizer::Quality;

// A user-defaults store of its own in a temporary folder for each test.
class AppSettingsTest : public ::testing::Test {
 protected:
  // Declared before the store, because members are built in this order and destroyed in reverse:
  // the folder is there when the store takes its path, and it outlives the store.
  test::TemporaryDirectory folder;
  UserDefaults defaults{folder / "defaults.json"};

  // Stores the text as data, the type the video setting is read from. The text is not checked, so
  // broken JSON can be planted too.
  void storeJSONBytes(const std::string& text) {
    defaults.setData(AppSettings::videoRecordSettingsKey,
                     UserDefaults::Bytes(text.begin(), text.end()));
  }
  // Gives an empty string both for an absent key and for stored empty bytes; a caller that has to
  // tell them apart must ask the store itself.
  std::string storedVideoText() {
    auto bytes = defaults.data(AppSettings::videoRecordSettingsKey);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
  }
};

// Later tests expect the same defaults for mistyped values, such as scale 1.5, height 25000 and
// capacity 10, so a changed default has to be changed in their tables too.
TEST_F(AppSettingsTest, EmptyDefaultsGiveEveryDefaultAndWriteNothing) {
  EXPECT_EQ(AppSettings::captureWidthMode(defaults), CaptureWidthMode::pcSp);
  EXPECT_TRUE(AppSettings::captureQuantizationEnabled(defaults));
  EXPECT_EQ(AppSettings::quantizationQuality(defaults), Quality::standard);
  EXPECT_EQ(AppSettings::captureScale(defaults), 1.5);
  EXPECT_EQ(AppSettings::capturePageAppearance(defaults), CapturePageAppearance::system);
  EXPECT_EQ(AppSettings::maxCaptureHeightPoints(defaults), 25000);
  EXPECT_TRUE(AppSettings::seamCorrectionEnabled(defaults));
  EXPECT_TRUE(AppSettings::parallelWidthCaptureEnabled(defaults));
  EXPECT_FALSE(AppSettings::tagFilterMatchAll(defaults));
  EXPECT_EQ(AppSettings::libraryCapacityWarningGB(defaults), 10);
  EXPECT_EQ(AppSettings::defaultVideoRecordSettings(defaults), VideoRecordSettings::fallback);
  // Reading never registers or writes back a default.
  EXPECT_FALSE(std::filesystem::exists(defaults.filePath()));
}

TEST_F(AppSettingsTest, DefaultLibraryFolderIsUnderTheUserDataFolderAndNotCreated) {
  // Built from GLib's user data folder instead of a fixed path, because that folder depends on the
  // environment the test runs in.
  const auto expected =
      std::filesystem::path(g_get_user_data_dir()) / "Kavenna" / "MyLibrary.library";
  EXPECT_EQ(AppSettings::defaultLibraryURL(), expected);
  EXPECT_TRUE(AppSettings::defaultLibraryURL().is_absolute());
}

// The new key counts only when its text is exactly a mode name. Otherwise the legacy boolean
// decides, true giving all and false giving pc, and without either the mode is pcSp. So "PC" with
// legacy true reads as all, just as if the new key were absent.
TEST_F(AppSettingsTest, CaptureWidthModeFollowsTheNewKeyThenTheLegacyKey) {
  struct Case {
    const char* name;
    std::optional<std::string> mode;
    std::optional<bool> legacy;
    CaptureWidthMode expected;
  };
  const Case cases[] = {
      {"neither key", std::nullopt, std::nullopt, CaptureWidthMode::pcSp},
      {"pc", "pc", std::nullopt, CaptureWidthMode::pc},
      {"pc-sp wins over legacy true", "pc-sp", true, CaptureWidthMode::pcSp},
      {"all wins over legacy false", "all", false, CaptureWidthMode::all},
      {"upper case with legacy true", "PC", true, CaptureWidthMode::all},
      {"upper case with legacy false", "PC", false, CaptureWidthMode::pc},
      {"upper case alone", "PC", std::nullopt, CaptureWidthMode::pcSp},
      {"legacy true alone", std::nullopt, true, CaptureWidthMode::all},
      {"legacy false alone", std::nullopt, false, CaptureWidthMode::pc},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty optional in a row stands for an absent key, so both keys are cleared first;
    // otherwise the values of the row before would still be read.
    defaults.remove(AppSettings::captureWidthModeKey);
    defaults.remove(AppSettings::legacyResponsiveWidthsKey);
    if (c.mode) defaults.setString(AppSettings::captureWidthModeKey, *c.mode);
    if (c.legacy) defaults.setBoolean(AppSettings::legacyResponsiveWidthsKey, *c.legacy);
    EXPECT_EQ(AppSettings::captureWidthMode(defaults), c.expected);
  }
  // A legacy value of another type counts as absent.
  defaults.remove(AppSettings::captureWidthModeKey);
  // Taken as true, the integer 1 would give all. The expected pcSp shows that it is not converted.
  defaults.setInteger(AppSettings::legacyResponsiveWidthsKey, 1);
  EXPECT_EQ(AppSettings::captureWidthMode(defaults), CaptureWidthMode::pcSp);
}

// The mode pc-sp writes legacy true, although a legacy true alone reads back as all. The round
// trip still holds because the new key is written along with it and is consulted first.
TEST_F(AppSettingsTest, SettingTheWidthModeWritesBothKeys) {
  struct Case {
    CaptureWidthMode mode;
    const char* text;
    bool legacy;
  };
  const Case cases[] = {
      {CaptureWidthMode::pcSp, "pc-sp", true},
      {CaptureWidthMode::pc, "pc", false},
      {CaptureWidthMode::all, "all", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    AppSettings::setCaptureWidthMode(c.mode, defaults);
    EXPECT_EQ(defaults.string(AppSettings::captureWidthModeKey), c.text);
    EXPECT_EQ(defaults.boolean(AppSettings::legacyResponsiveWidthsKey), c.legacy);
    EXPECT_EQ(AppSettings::captureWidthMode(defaults), c.mode);
  }
  // Fails as soon as a mode is added, since the table above would then have no row for it.
  ASSERT_EQ(CaptureWidthMode::allCases.size(), 3u);
  EXPECT_EQ(CaptureWidthMode::fromRawValue("pc-sp"), CaptureWidthMode::pcSp);
  // The stored text has a hyphen; the spelling of the enumerator is not accepted in its place.
  EXPECT_EQ(CaptureWidthMode::fromRawValue("pcSp"), std::nullopt);
}

// Quantization stays on unless the stored text is exactly "lossless". Other case, a leading space
// or an empty text all leave it on, so a damaged value ends on the same side as a missing one.
TEST_F(AppSettingsTest, SaveModeIsLosslessOnlyForTheExactText) {
  struct TextCase {
    const char* text;
    bool expected;
  };
  const TextCase cases[] = {
      {"lossless", false}, {"LOSSLESS", true}, {"quantize", true},
      {" lossless", true}, {"", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    defaults.setString(AppSettings::captureSaveModeKey, c.text);
    EXPECT_EQ(AppSettings::captureQuantizationEnabled(defaults), c.expected);
  }
  // A stored false must not be taken as quantization being off: the setting is a text, and a value
  // of another type gives the default, which is on.
  defaults.setBoolean(AppSettings::captureSaveModeKey, false);
  EXPECT_TRUE(AppSettings::captureQuantizationEnabled(defaults));

  AppSettings::setCaptureQuantizationEnabled(false, defaults);
  EXPECT_EQ(defaults.string(AppSettings::captureSaveModeKey), "lossless");
  EXPECT_FALSE(AppSettings::captureQuantizationEnabled(defaults));
  AppSettings::setCaptureQuantizationEnabled(true, defaults);
  EXPECT_EQ(defaults.string(AppSettings::captureSaveModeKey), "quantize");
}

// A text that is not one of the three, the differently cased "ECO" included, reads as standard,
// the same as an absent key.
TEST_F(AppSettingsTest, QuantizationQualityReadsOnlyItsThreeTexts) {
  struct Case {
    const char* text;
    Quality expected;
  };
  const Case cases[] = {
      {"high", Quality::high}, {"standard", Quality::standard}, {"eco", Quality::eco},
      {"ECO", Quality::standard}, {"low", Quality::standard}, {"", Quality::standard},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    defaults.setString(AppSettings::quantizationQualityKey, c.text);
    EXPECT_EQ(AppSettings::quantizationQuality(defaults), c.expected);
  }
  // Walks the type's own list, so a quality added to that list is written and read back here
  // without a new row.
  for (Quality quality : Quality::allCases) {
    AppSettings::setQuantizationQuality(quality, defaults);
    EXPECT_EQ(defaults.string(AppSettings::quantizationQualityKey), quality.rawValue());
    EXPECT_EQ(AppSettings::quantizationQuality(defaults), quality);
  }
}

// The rows fit a choice of the nearest among 1.0, 1.5 and 2.0. 1.7 is 0.2 from 1.5 but 0.3 from
// 2.0, so it gives 1.5; 1.8 is nearer to 2.0. 1.25 lies halfway between two steps and goes to the
// lower one. Numbers past the ends stop there: 0.3 gives 1.0 and 9 gives 2.0. Text and booleans
// are not numbers and give the default 1.5.
TEST_F(AppSettingsTest, CaptureScaleSnapsAnyStoredNumber) {
  struct Case {
    const char* name;
    // Holds any type the store can keep, so one table can mix them. The rows spell out
    // std::int64_t and std::string to pick the wanted alternative rather than leave it to the
    // conversion of a bare literal.
    UserDefaults::Value stored;
    double expected;
  };
  const Case cases[] = {
      {"1.7", 1.7, 1.5},   {"1.8", 1.8, 2.0},     {"0.3", 0.3, 1.0},
      {"9", std::int64_t{9}, 2.0}, {"2", std::int64_t{2}, 2.0}, {"1.25 tie", 1.25, 1.0},
      {"text", std::string("2.0"), 1.5}, {"boolean", true, 1.5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    defaults.set(AppSettings::captureScaleKey, c.stored);
    // Exact comparison of doubles is sound here, because 1.0, 1.5 and 2.0 have exact binary forms.
    EXPECT_EQ(AppSettings::captureScale(defaults), c.expected);
  }
}

// Only the exact lower-case texts select light or dark. "Dark" and the unknown "sepia" read as
// system, which is also the default.
TEST_F(AppSettingsTest, PageAppearanceReadsLightAndDarkElseSystem) {
  struct Case {
    const char* text;
    CapturePageAppearance expected;
  };
  const Case cases[] = {
      {"light", CapturePageAppearance::light}, {"dark", CapturePageAppearance::dark},
      {"system", CapturePageAppearance::system}, {"Dark", CapturePageAppearance::system},
      {"sepia", CapturePageAppearance::system},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    defaults.setString(AppSettings::capturePageAppearanceKey, c.text);
    EXPECT_EQ(AppSettings::capturePageAppearance(defaults), c.expected);
  }
  AppSettings::setCapturePageAppearance(CapturePageAppearance::dark, defaults);
  EXPECT_EQ(defaults.string(AppSettings::capturePageAppearanceKey), "dark");
}

// A value of the wrong type gives the setting's default instead of being converted. The exception
// in these rows is a double without a fraction where an integer is wanted: 40000.0 reads as 40000,
// while 40000.5 gives the default 25000.
TEST_F(AppSettingsTest, TypedReadsAcceptOnlyTheirOwnType) {
  struct Case {
    const char* name;
    std::string_view key;
    UserDefaults::Value stored;
    // A plain function pointer lets one loop call the getters of different settings, which
    // requires those getters to keep exactly this signature, the 64-bit result included.
    std::int64_t (*read)(const UserDefaults&);
    std::int64_t expected;
  };
  // Zero is a stored choice and not a missing value, so it comes back as 0 and not as the default
  // 25000 or 10. The height is not cut to an upper bound at 900000 either, unlike the per-width
  // sizes further down.
  const Case integerCases[] = {
      {"height as digits text", AppSettings::maxCaptureHeightKey, std::string("30000"),
       &AppSettings::maxCaptureHeightPoints, 25000},
      {"height 0 keeps the automatic limit", AppSettings::maxCaptureHeightKey, std::int64_t{0},
       &AppSettings::maxCaptureHeightPoints, 0},
      {"height unlimited", AppSettings::maxCaptureHeightKey, std::int64_t{900000},
       &AppSettings::maxCaptureHeightPoints, 900000},
      {"height as whole double", AppSettings::maxCaptureHeightKey, 40000.0,
       &AppSettings::maxCaptureHeightPoints, 40000},
      {"height with fraction", AppSettings::maxCaptureHeightKey, 40000.5,
       &AppSettings::maxCaptureHeightPoints, 25000},
      {"capacity 0 means no warning", AppSettings::libraryCapacityWarningGBKey,
       std::int64_t{0}, &AppSettings::libraryCapacityWarningGB, 0},
      {"capacity as boolean", AppSettings::libraryCapacityWarningGBKey, true,
       &AppSettings::libraryCapacityWarningGB, 10},
  };
  for (const auto& c : integerCases) {
    SCOPED_TRACE(c.name);
    defaults.set(c.key, c.stored);
    EXPECT_EQ(c.read(defaults), c.expected);
  }

  struct BoolCase {
    const char* name;
    std::string_view key;
    UserDefaults::Value stored;
    bool (*read)(const UserDefaults&);
    bool expected;
  };
  // The mistyped rows use values whose conversion would give the opposite of the default: integer
  // 0 and the text "false" for settings that default to true, integer 1 for one that defaults to
  // false. A getter that converted them would fail the row.
  const BoolCase boolCases[] = {
      {"seam off", AppSettings::seamCorrectionKey, false, &AppSettings::seamCorrectionEnabled,
       false},
      {"seam as integer 0", AppSettings::seamCorrectionKey, std::int64_t{0},
       &AppSettings::seamCorrectionEnabled, true},
      {"parallel off", AppSettings::parallelWidthCaptureKey, false,
       &AppSettings::parallelWidthCaptureEnabled, false},
      {"parallel as text", AppSettings::parallelWidthCaptureKey, std::string("false"),
       &AppSettings::parallelWidthCaptureEnabled, true},
      {"match all on", AppSettings::tagFilterMatchAllKey, true, &AppSettings::tagFilterMatchAll,
       true},
      {"match all as integer 1", AppSettings::tagFilterMatchAllKey, std::int64_t{1},
       &AppSettings::tagFilterMatchAll, false},
  };
  for (const auto& c : boolCases) {
    SCOPED_TRACE(c.name);
    defaults.set(c.key, c.stored);
    EXPECT_EQ(c.read(defaults), c.expected);
  }
}

// Setting a size to its built-in value, or a width to zero or below, removes the key. Other values
// are clamped before they are stored, widths to 200 through 3840 and viewport heights to 400
// through 2000: a pc width of 100 is stored as 200, an sp viewport of 9999 as 2000.
TEST_F(AppSettingsTest, PerWidthSizesRemoveDefaultsAndClampTheRest) {
  enum class Size { width, viewportHeight };
  struct Case {
    const char* name;
    Size size;
    ResponsiveWidth width;
    std::int64_t points;
    // The number the key must hold afterwards; nullopt means that the key must be gone.
    std::optional<std::int64_t> stored;
  };
  // The comparison is with the built-in value of the width being set, not of any width: 1280
  // removes the key for pc but is stored for sp, whose own value is 390.
  const Case cases[] = {
      {"tablet width at its default", Size::width, ResponsiveWidth::tablet, 768, std::nullopt},
      {"tablet width 0", Size::width, ResponsiveWidth::tablet, 0, std::nullopt},
      {"tablet width -1", Size::width, ResponsiveWidth::tablet, -1, std::nullopt},
      {"pc width at its default", Size::width, ResponsiveWidth::pc, 1280, std::nullopt},
      {"sp width 4000", Size::width, ResponsiveWidth::sp, 4000, 3840},
      {"pc width 5000", Size::width, ResponsiveWidth::pc, 5000, 3840},
      {"pc width 100", Size::width, ResponsiveWidth::pc, 100, 200},
      {"sp width 1280 is not its default", Size::width, ResponsiveWidth::sp, 1280, 1280},
      {"pc viewport 300", Size::viewportHeight, ResponsiveWidth::pc, 300, 400},
      {"pc viewport at its default", Size::viewportHeight, ResponsiveWidth::pc, 900,
       std::nullopt},
      {"tablet viewport at its default", Size::viewportHeight, ResponsiveWidth::tablet, 1024,
       std::nullopt},
      {"sp viewport 844", Size::viewportHeight, ResponsiveWidth::sp, 844, std::nullopt},
      {"sp viewport 9999", Size::viewportHeight, ResponsiveWidth::sp, 9999, 2000},
      {"tablet viewport 1200", Size::viewportHeight, ResponsiveWidth::tablet, 1200, 1200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string key =
        c.size == Size::width ? c.width.pointsKey() : c.width.viewportHeightKey();
    // A value stored before must go away when the built-in value is chosen again.
    defaults.setInteger(key, 555);
    if (c.size == Size::width) {
      AppSettings::setCaptureWidthPoints(c.width, c.points, defaults);
    } else {
      AppSettings::setCaptureViewportHeightPoints(c.width, c.points, defaults);
    }
    EXPECT_EQ(defaults.contains(key), c.stored.has_value());
    if (c.stored) {
      // Has to stop the test on failure, because the next check dereferences the optional.
      ASSERT_TRUE(defaults.object(key).has_value());
      // Looks at the raw type, since a whole double can also be read as an integer setting; an
      // equal number alone would not prove that an integer was stored.
      EXPECT_TRUE(std::holds_alternative<std::int64_t>(*defaults.object(key)));
      EXPECT_EQ(defaults.integer(key), c.stored);
    }
  }
  // The key texts are part of the stored format. Changing one would leave the sizes users have
  // already saved under a key that is no longer read.
  EXPECT_EQ(ResponsiveWidth::tablet.pointsKey(), "KVNWidthPoints-tablet");
  EXPECT_EQ(ResponsiveWidth::pc.viewportHeightKey(), "KVNViewportHeight-pc");
}

// The getters and the widths' own defaults are both held against literal numbers. Comparing them
// only with each other would let a changed built-in value pass.
TEST_F(AppSettingsTest, WidthSizesBuiltInValuesWithoutStoredKeys) {
  struct Case {
    ResponsiveWidth width;
    int points, height;
  };
  const Case cases[] = {{ResponsiveWidth::pc, 1280, 900},
                        {ResponsiveWidth::tablet, 768, 1024},
                        {ResponsiveWidth::sp, 390, 844}};
  for (const auto& c : cases) {
    EXPECT_EQ(AppSettings::captureWidthPoints(c.width, defaults), c.points);
    EXPECT_EQ(c.width.defaultPoints(), c.points);
    EXPECT_EQ(AppSettings::captureViewportHeightPoints(c.width, defaults), c.height);
    EXPECT_EQ(c.width.defaultViewportHeight(), c.height);
  }
}

// Reading clamps as well, so a number that did not come through the setter still ends up within
// 200 through 3840. Zero and below count as unset and give the built-in 768, not the lower bound:
// 1 reads as 200, but 0 as 768. A fraction is cut off and not rounded, so 1000.7 gives 1000.
TEST_F(AppSettingsTest, WidthSizesStoredPointsAreClampedAndReadAtEveryUse) {
  struct Case {
    UserDefaults::Value stored;
    int points;
  };
  // The extreme rows require bounding before any narrowing. Cut to 32 bits first, the largest
  // 64-bit integer would become -1 and read as the unset 768 instead of 3840, and 1e300 fits no
  // integer type at all.
  const Case cases[] = {
      {std::int64_t{100}, 200},
      {std::int64_t{1}, 200},
      {std::int64_t{200}, 200},
      {std::int64_t{1024}, 1024},
      {std::int64_t{3840}, 3840},
      {std::int64_t{5000}, 3840},
      {std::numeric_limits<std::int64_t>::max(), 3840},
      {std::int64_t{0}, 768},
      {std::int64_t{-1}, 768},
      {std::numeric_limits<std::int64_t>::min(), 768},
      {1000.7, 1000},
      {1e300, 3840},
      {std::string("1024"), 768},
      {true, 768},
  };
  const ResponsiveWidth tablet = ResponsiveWidth::tablet;
  for (const auto& c : cases) {
    // The store changes under the getter with each row, so a width remembered from an earlier call
    // would show up as a mismatch.
    defaults.set(tablet.pointsKey(), c.stored);
    EXPECT_EQ(AppSettings::captureWidthPoints(tablet, defaults), c.points)
        << "expected " << c.points;
  }
  // Other widths are untouched by the tablet key.
  EXPECT_EQ(AppSettings::captureWidthPoints(ResponsiveWidth::sp, defaults), 390);
  defaults.remove(tablet.pointsKey());
  EXPECT_EQ(AppSettings::captureWidthPoints(tablet, defaults), 768);
}

// Heights follow the pattern of the widths with bounds of 400 and 2000: 399 is raised to 400,
// while 0 and -20 count as unset and give the built-in 844 of sp.
TEST_F(AppSettingsTest, WidthSizesStoredViewportHeightsAreClamped) {
  struct Case {
    std::int64_t stored;
    int height;
  };
  const Case cases[] = {{3000, 2000}, {1, 400}, {399, 400}, {1500, 1500}, {0, 844}, {-20, 844}};
  for (const auto& c : cases) {
    defaults.setInteger(ResponsiveWidth::sp.viewportHeightKey(), c.stored);
    EXPECT_EQ(AppSettings::captureViewportHeightPoints(ResponsiveWidth::sp, defaults), c.height)
        << c.stored;
  }
}

// Two kinds of bad data are treated differently. A number out of bounds is clamped by itself and
// the other fields are kept, so fps 120 becomes 60. A missing field, or a fraction where a whole
// number is needed, discards the whole record with its good fields and gives the fallback.
TEST_F(AppSettingsTest, StoredVideoSettingsAreReadWholeOrNotAtAll) {
  struct Case {
    const char* name;
    const char* text;
    VideoRecordSettings expected;
  };
  const VideoRecordSettings fallback = VideoRecordSettings::fallback;
  // The expected records list their values in the order of the JSON fields. In the second row
  // width 5000 becomes 3840, viewport height 10 becomes 400, initial hold -1 becomes 0, scroll
  // step 10 becomes 40, dwell 7 becomes 5, end hold 11 becomes 10 and fps 5 becomes 10.
  const Case cases[] = {
      {"fps 120 read as 60",
       R"({"width":1920,"viewportHeight":1080,"initialHoldSeconds":1,"scrollStepPoints":600,)"
       R"("dwellSeconds":0.25,"endHoldSeconds":3,"fps":120})",
       {1920, 1080, 1.0, 600, 0.25, 3.0, 60}},
      {"every field out of bounds",
       R"({"width":5000,"viewportHeight":10,"initialHoldSeconds":-1,"scrollStepPoints":10,)"
       R"("dwellSeconds":7,"endHoldSeconds":11,"fps":5})",
       {3840, 400, 0.0, 40, 5.0, 10.0, 10}},
      {"missing fps",
       R"({"width":1920,"viewportHeight":1080,"initialHoldSeconds":1,"scrollStepPoints":600,)"
       R"("dwellSeconds":0.25,"endHoldSeconds":3})",
       fallback},
      {"width with a fraction",
       R"({"width":1920.5,"viewportHeight":1080,"initialHoldSeconds":1,"scrollStepPoints":600,)"
       R"("dwellSeconds":0.25,"endHoldSeconds":3,"fps":30})",
       fallback},
      {"not JSON", "{width:", fallback},
      {"a JSON array", "[1280,800]", fallback},
      {"empty bytes", "", fallback},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    storeJSONBytes(c.text);
    EXPECT_EQ(AppSettings::defaultVideoRecordSettings(defaults), c.expected);
    // Reading never rewrites the stored bytes.
    EXPECT_EQ(storedVideoText(), c.text);
  }
  // The same JSON stored as text rather than data is not the setting's stored form.
  defaults.setString(AppSettings::videoRecordSettingsKey,
                     VideoRecordSettings{1920, 1080, 1, 600, 0.25, 3, 30}.toJSON().dump());
  EXPECT_EQ(AppSettings::defaultVideoRecordSettings(defaults), fallback);
}

TEST_F(AppSettingsTest, SettingVideoSettingsStoresTheClampedRecordAsCompactJSONData) {
  // NaN needs a case of its own, because it compares false with both bounds and would slip through
  // a plain clamp, and JSON has no number for it. The record must get 2.0 in its place, while
  // width 5000 and fps 120 are clamped to 3840 and 60.
  AppSettings::setDefaultVideoRecordSettings({5000, 1080, std::nan(""), 800, 0.5, 2.0, 120},
                                             defaults);
  const std::string text = storedVideoText();
  // Searching the whole text is enough to prove the compact form, since the values are numbers and
  // the field names contain no spaces.
  EXPECT_EQ(text.find(' '), std::string::npos);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  const JSON stored = JSON::parse(text);
  // All seven fields have to be written, because a record with one missing is read as the
  // fallback.
  EXPECT_EQ(stored.size(), 7u);
  const VideoRecordSettings expected{3840, 1080, 2.0, 800, 0.5, 2.0, 60};
  EXPECT_EQ(VideoRecordSettings::fromJSON(stored), expected);
  EXPECT_EQ(AppSettings::defaultVideoRecordSettings(defaults), expected);

  // A new store on the same file reads the setting back.
  UserDefaults reread(defaults.filePath());
  EXPECT_EQ(AppSettings::defaultVideoRecordSettings(reread), expected);
}

TEST_F(AppSettingsTest, LibraryLocationPathIsStoredOrRemoved) {
  AppSettings::setLibraryLocationPath("/home/user/Captures/MyLibrary.library", defaults);
  EXPECT_EQ(defaults.string(AppSettings::libraryLocationKey),
            "/home/user/Captures/MyLibrary.library");
  // An empty path means no path and removes the key, just as nullopt does below.
  AppSettings::setLibraryLocationPath(std::string(), defaults);
  EXPECT_FALSE(defaults.contains(AppSettings::libraryLocationKey));

  // Stores a path again first; with the key already absent, the removal that follows would prove
  // nothing.
  AppSettings::setLibraryLocationPath("/srv/library", defaults);
  AppSettings::setLibraryLocationPath(std::nullopt, defaults);
  EXPECT_FALSE(defaults.contains(AppSettings::libraryLocationKey));
}

// A library in a folder whose name is Latin-1 bytes: its path and bookmark are stored, and a
// fresh store gives back the same bytes and the same folder.
TEST_F(AppSettingsTest, LibraryInALatin1FolderIsStoredByteForByte) {
  // The single byte E9 followed by a slash is not valid UTF-8, which JSON text has to be, so the
  // path survives only if it is stored in a form that keeps its bytes. The literal ends right
  // after the escape, because a hex digit there would be read as part of it.
  const std::filesystem::path library = folder / "caf\xe9" / "MyLibrary.library";
  std::filesystem::create_directories(library);
  ASSERT_TRUE(LibraryBookmarkStore::saveBookmark(library, defaults));
  ASSERT_TRUE(AppSettings::setLibraryLocationPath(library, defaults));

  UserDefaults reread(defaults.filePath());
  const auto stored = AppSettings::libraryLocationPath(reread);
  ASSERT_TRUE(stored.has_value());
  // Compares the raw bytes of the paths; a conversion to text for display could hide a changed
  // byte.
  EXPECT_EQ(stored->native(), library.native());
  const auto resolved = LibraryBookmarkStore::resolveAndBeginAccess(reread);
  EXPECT_EQ(resolved.resultCase, LibraryBookmarkStore::ResolveResult::Case::resolved);
  EXPECT_EQ(resolved.url.native(), library.native());
}

// The folders of the latest exports are kept most recent first, each once, at most eight, any
// bytes of a Linux path included; what cannot be read back is left out.
TEST_F(AppSettingsTest, RecentExportFoldersKeepTheLatestEachOnce) {
  using std::filesystem::path;
  EXPECT_TRUE(AppSettings::recentExportFolders(defaults).empty());
  const path latin1("/home/user/caf\xe9");
  // The second call for Pictures moves it to the front, ahead of the Latin-1 folder, and adds no
  // second entry. The relative path is not kept, so four calls leave two folders.
  AppSettings::rememberExportFolder("/home/user/Pictures", defaults);
  AppSettings::rememberExportFolder(latin1, defaults);
  AppSettings::rememberExportFolder("/home/user/Pictures", defaults);
  AppSettings::rememberExportFolder("relative/folder", defaults);
  EXPECT_EQ(AppSettings::recentExportFolders(defaults),
            (std::vector<path>{"/home/user/Pictures", latin1}));
  // A new store reads the same folders back from the file.
  EXPECT_EQ(AppSettings::recentExportFolders(UserDefaults(defaults.filePath())),
            (std::vector<path>{"/home/user/Pictures", latin1}));

  // Nine more folders on top of the two already kept make eleven. With room for eight, 9 down to 2
  // remain, and "/exports/1" and both earlier folders drop off the old end.
  for (int i = 1; i <= 9; ++i) {
    AppSettings::rememberExportFolder("/exports/" + std::to_string(i), defaults);
  }
  const auto folders = AppSettings::recentExportFolders(defaults);
  ASSERT_EQ(folders.size(), AppSettings::maximumRecentExportFolders);
  EXPECT_EQ(folders.front(), path("/exports/9"));
  EXPECT_EQ(folders.back(), path("/exports/2"));

  // Only the first entry is a file URI with an absolute path; in the last one "relative" stands
  // where the host belongs and no path follows. Bad entries are dropped singly and the good one is
  // kept, unlike the video settings, where one bad field discards the record.
  const std::string unreadable = R"(["file:///ok", 7, "not a URI", "file://relative"])";
  defaults.setData(AppSettings::recentExportFoldersKey,
                   UserDefaults::Bytes(unreadable.begin(), unreadable.end()));
  EXPECT_EQ(AppSettings::recentExportFolders(defaults), std::vector<path>{"/ok"});
}

}  // namespace
}  // namespace kvn
