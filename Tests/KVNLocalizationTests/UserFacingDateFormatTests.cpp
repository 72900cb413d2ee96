#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>

#include "KVNLocalization/Formats/DateFormatter.hpp"
#include "KVNLocalization/Formats/UserFacingDateFormat.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "Support/FreshProcess.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace kvn {
namespace {

using namespace std::chrono;

// 2024-03-05 20:30:09 UTC: already 6 March in Tokyo, still 5 March in New York.
const Date kMoment = sys_days(year(2024) / March / 5) + hours(20) + minutes(30) + seconds(9);

// ICU puts a narrow no-break space between the time and "AM"/"PM" in English.
const std::string kNarrowSpace = "\u202F";

TEST(DateFormatter, MediumStylesOfEnglishAndJapanese) {
  using Style = DateFormatter::Style;
  struct Case {
    const char* locale;
    Style timeStyle;
    const char* zone;
    std::string expected;
  };
  const Case cases[] = {
      {"en", Style::noStyle, "Asia/Tokyo", "Mar 6, 2024"},
      {"ja", Style::noStyle, "Asia/Tokyo", "2024/03/06"},
      {"en", Style::shortStyle, "Asia/Tokyo", "Mar 6, 2024, 5:30" + kNarrowSpace + "AM"},
      {"ja", Style::shortStyle, "Asia/Tokyo", "2024/03/06 5:30"},
      {"en-GB", Style::noStyle, "Asia/Tokyo", "6 Mar 2024"},
      {"en", Style::noStyle, "America/New_York", "Mar 5, 2024"},
      {"ja", Style::shortStyle, "America/New_York", "2024/03/05 15:30"},
      {"en", Style::noStyle, "No/Such_Zone", "Mar 5, 2024"},  // unknown zones read as GMT
  };
  for (const auto& c : cases) {
    DateFormatter formatter(Style::mediumStyle, c.timeStyle, icu::Locale(c.locale), c.zone);
    EXPECT_EQ(formatter.string(kMoment), c.expected) << c.locale << " " << c.zone;
  }
}

TEST(DateFormatter, CardDateAndGenerationTimeAgreeOnTheDay) {
  for (const char* locale : {"en", "ja", "en-GB"}) {
    DateFormatter date(DateFormatter::Style::mediumStyle, DateFormatter::Style::noStyle,
                       icu::Locale(locale), "Europe/Berlin");
    DateFormatter dateTime(DateFormatter::Style::mediumStyle, DateFormatter::Style::shortStyle,
                           icu::Locale(locale), "Europe/Berlin");
    const std::string day = date.string(kMoment);
    const std::string full = dateTime.string(kMoment);
    EXPECT_EQ(full.rfind(day, 0), 0u) << full << " does not begin with " << day;
    EXPECT_EQ(full.find(":09"), std::string::npos) << full << " shows seconds";
  }
}

// The shared formatters take the display language and the time zone of the process once, so
// each case runs in a process of its own.
TEST(UserFacingDateFormat, FollowTheDisplayLanguageNotTheSystemRegion) {
  struct Case {
    const char* child;
    const char* language;
  };
  const Case cases[] = {
      {"FreshProcessDateFormat.EnglishMediumStyle", "en"},
      {"FreshProcessDateFormat.JapaneseMediumStyle", "ja"},
  };
  for (const auto& c : cases) {
    test::TemporaryDirectory folder;
    const auto file = folder / "defaults.json";
    std::ofstream(file) << "{\"KVNAppLanguage\": \"" << c.language << "\"}";
    // The system region says German; the display language must win.
    auto result = test::FreshProcess::run(
        c.child, {{"KVN_DEFAULTS_FILE", file.string()}, {"TZ", "Asia/Tokyo"},
                  {"LANG", "de_DE.UTF-8"}, {"LC_ALL", "de_DE.UTF-8"}, {"LANGUAGE", "de"}});
    EXPECT_TRUE(result.passed) << c.child << "\n" << result.output;
  }
}

class FreshProcessDateFormat : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::FreshProcess::isChild()) GTEST_SKIP() << "runs only in a fresh process";
  }
};

TEST_F(FreshProcessDateFormat, EnglishMediumStyle) {
  EXPECT_EQ(UserFacingDateFormat::dateFormatter().string(kMoment), "Mar 6, 2024");
  EXPECT_EQ(UserFacingDateFormat::dateTimeFormatter().string(kMoment),
            "Mar 6, 2024, 5:30" + kNarrowSpace + "AM");
  // A change of the system's zone after the formatters were made waits for the next launch.
  setenv("TZ", "America/New_York", 1);
  EXPECT_EQ(UserFacingDateFormat::dateTimeFormatter().string(kMoment),
            "Mar 6, 2024, 5:30" + kNarrowSpace + "AM");
  EXPECT_EQ(UserFacingDateFormat::dateFormatter().string(kMoment), "Mar 6, 2024");
}

TEST_F(FreshProcessDateFormat, JapaneseMediumStyle) {
  EXPECT_EQ(UserFacingDateFormat::dateFormatter().string(kMoment), "2024/03/06");
  EXPECT_EQ(UserFacingDateFormat::dateTimeFormatter().string(kMoment), "2024/03/06 5:30");
}

}  // namespace
}  // namespace kvn
