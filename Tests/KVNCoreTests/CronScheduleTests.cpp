#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <date/tz.h>
#include <unicode/locid.h>

#include "KVNCore/Schedule/CronSchedule.hpp"
#include "KVNCore/Records/KVNDateFormat.hpp"
#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KVNPlatform/Base/TimeZones.hpp"

namespace kvn {
namespace {

using List = std::optional<std::vector<int>>;

Date at(std::string_view isoText) {
  auto date = KVNDateFormat::date(isoText);
  EXPECT_TRUE(date) << isoText;
  return date.value_or(Date{});
}

// A run as UTC text, so a failure shows readable times.
std::string utc(std::optional<Date> run) {
  if (!run) return "none";
  return date::format("%FT%TZ", date::floor<std::chrono::milliseconds>(*run));
}

const date::time_zone* zone(std::string_view name) {
  const date::time_zone* found = TimeZones::locate(name);
  EXPECT_NE(found, nullptr) << name;
  return found;
}

// Messages as a Japanese display shows them, whatever language this test process runs in.
std::string japanese(const CronScheduleError& error) {
  return error.errorDescription([](std::string_view key, std::span<const TextArgument> arguments) {
    return KVNLocalization::localizedText(KVNLocalization::resourceBundle(), icu::Locale("ja"),
                                          {}, key, arguments);
  });
}

std::vector<int> range(int from, int to, int step = 1) {
  std::vector<int> values;
  for (int value = from; value <= to; value += step) values.push_back(value);
  return values;
}

TEST(CronScheduleParsing, FieldsGiveTheirLists) {
  struct Case {
    const char* text;
    List minutes, hours, days, months, weekdays;
  };
  const Case cases[] = {
      {"0 9 * * *", std::vector{0}, std::vector{9}, {}, {}, {}},
      {"007 09 * * *", std::vector{7}, std::vector{9}, {}, {}, {}},
      {"5 7 * * 0", std::vector{5}, std::vector{7}, {}, {}, std::vector{0}},
      {"0 9 * * 7", std::vector{0}, std::vector{9}, {}, {}, std::vector{0}},
      {"0 9 * * 0,7", std::vector{0}, std::vector{9}, {}, {}, std::vector{0}},
      {"0 9 * * */7", std::vector{0}, std::vector{9}, {}, {}, std::vector{0}},
      {"0 9 * * */2", std::vector{0}, std::vector{9}, {}, {}, std::vector{0, 2, 4, 6}},
      {"0 9 * * 6-7", std::vector{0}, std::vector{9}, {}, {}, std::vector{0, 6}},
      {"*/15 9 * * *", std::vector{0, 15, 30, 45}, std::vector{9}, {}, {}, {}},
      {"*/+15 9 * * *", std::vector{0, 15, 30, 45}, std::vector{9}, {}, {}, {}},
      {"*/60 9 * * *", std::vector{0}, std::vector{9}, {}, {}, {}},
      {"0 9 */2 * *", std::vector{0}, std::vector{9}, range(1, 31, 2), {}, {}},
      {"0 */12 * */6 *", std::vector{0}, std::vector{0, 12}, {}, std::vector{1, 7}, {}},
      {"1-3,2 9 * * *", std::vector{1, 2, 3}, std::vector{9}, {}, {}, {}},
      {"30,5,5 9-9 1,15 1-12 *", std::vector{5, 30}, std::vector{9}, std::vector{1, 15},
       range(1, 12), {}},
      {"* * * * *", {}, {}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const CronSchedule schedule(c.text);
    EXPECT_EQ(schedule.minutes, c.minutes);
    EXPECT_EQ(schedule.hours, c.hours);
    EXPECT_EQ(schedule.days, c.days);
    EXPECT_EQ(schedule.months, c.months);
    EXPECT_EQ(schedule.weekdays, c.weekdays);
  }
}

TEST(CronScheduleParsing, ExpressionIsTrimmedButKeepsInnerSpacing) {
  struct Case {
    const char* text;
    const char* expression;
  };
  const Case cases[] = {
      {"0 9 * * *", "0 9 * * *"},
      {" \t0 9 * * *\n ", "0 9 * * *"},
      {"0  9 * * *", "0  9 * * *"},
      // An ideographic space and a no-break space separate fields and are trimmed at the ends.
      {"\u30000\u30009 * *\u00a0*\u3000", "0\u30009 * *\u00a0*"},
      {"\u00850 9\t* * *\u2028", "0 9\t* * *"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const CronSchedule schedule(c.text);
    EXPECT_EQ(schedule.expression, c.expression);
    EXPECT_EQ(schedule.minutes, List(std::vector{0}));
    EXPECT_EQ(schedule.hours, List(std::vector{9}));
  }
  // Equal lists with different inner spacing are different rules.
  EXPECT_EQ(CronSchedule(" 0 9 * * *\n"), CronSchedule("0 9 * * *"));
  EXPECT_NE(CronSchedule("0  9 * * *"), CronSchedule("0 9 * * *"));
}

TEST(CronScheduleParsing, RefusedRulesGiveTheirErrorAndMessage) {
  struct Case {
    const char* text;
    CronScheduleError error;
    const char* message;
  };
  const Case cases[] = {
      {"0 9 * *", CronScheduleError::wrongFieldCount(4),
       "cron 式は 5 フィールド（分 時 日 月 曜日）で指定してください（4 フィールドあります）"},
      // A line break is not a separator, so the second and third field run together.
      {"0 9\n* * *", CronScheduleError::wrongFieldCount(4),
       "cron 式は 5 フィールド（分 時 日 月 曜日）で指定してください（4 フィールドあります）"},
      {"", CronScheduleError::wrongFieldCount(0),
       "cron 式は 5 フィールド（分 時 日 月 曜日）で指定してください（0 フィールドあります）"},
      {" \n ", CronScheduleError::wrongFieldCount(0),
       "cron 式は 5 フィールド（分 時 日 月 曜日）で指定してください（0 フィールドあります）"},
      {"0 9 * * * *", CronScheduleError::wrongFieldCount(6),
       "cron 式は 5 フィールド（分 時 日 月 曜日）で指定してください（6 フィールドあります）"},
      {"0 9 \n* * *", CronScheduleError::unsupportedSyntax("日", "\n*"),
       "日フィールドの「\n*」は対応していない構文です（数値・*・カンマ・範囲のみ対応）"},
      {"0 24 * * *", CronScheduleError::valueOutOfRange("時", 24), "時フィールドの値 24 が範囲外です"},
      {"60 9 * * *", CronScheduleError::valueOutOfRange("分", 60), "分フィールドの値 60 が範囲外です"},
      {"0 9 0 * *", CronScheduleError::valueOutOfRange("日", 0), "日フィールドの値 0 が範囲外です"},
      {"0 9 * 13 *", CronScheduleError::valueOutOfRange("月", 13), "月フィールドの値 13 が範囲外です"},
      {"0 9 * * 5-9", CronScheduleError::valueOutOfRange("曜日", 8),
       "曜日フィールドの値 8 が範囲外です"},
      {"50-70 9 * * *", CronScheduleError::valueOutOfRange("分", 60),
       "分フィールドの値 60 が範囲外です"},
      // A huge upper bound stops at the first value out of range.
      {"0-99999999999 9 * * *", CronScheduleError::valueOutOfRange("分", 60),
       "分フィールドの値 60 が範囲外です"},
      {"0 9 0-3 * *", CronScheduleError::valueOutOfRange("日", 0), "日フィールドの値 0 が範囲外です"},
      // Integers are plain decimal digits, without grouping.
      {"0 9 * * 99999999999", CronScheduleError::valueOutOfRange("曜日", 99999999999),
       "曜日フィールドの値 99999999999 が範囲外です"},
      {"0 9 5-1 * *", CronScheduleError::invalidToken("日", "5-1"),
       "日フィールドの「5-1」を数値として解釈できません"},
      {"0 9 1-2-3 * *", CronScheduleError::invalidToken("日", "1-2-3"),
       "日フィールドの「1-2-3」を数値として解釈できません"},
      {"0 9 -1 * *", CronScheduleError::invalidToken("日", "-1"),
       "日フィールドの「-1」を数値として解釈できません"},
      {"0 9 5- * *", CronScheduleError::invalidToken("日", "5-"),
       "日フィールドの「5-」を数値として解釈できません"},
      // An element error names the element; an empty element names the whole token.
      {"0 9 1,5-1 * *", CronScheduleError::invalidToken("日", "5-1"),
       "日フィールドの「5-1」を数値として解釈できません"},
      {"0 9 1,,2 * *", CronScheduleError::invalidToken("日", "1,,2"),
       "日フィールドの「1,,2」を数値として解釈できません"},
      {"0 9 ,1 * *", CronScheduleError::invalidToken("日", ",1"),
       "日フィールドの「,1」を数値として解釈できません"},
      {"0 9 1, * *", CronScheduleError::invalidToken("日", "1,"),
       "日フィールドの「1,」を数値として解釈できません"},
      {"99999999999999999999 9 * * *",
       CronScheduleError::invalidToken("分", "99999999999999999999"),
       "分フィールドの「99999999999999999999」を数値として解釈できません"},
      {"1-99999999999999999999 9 * * *",
       CronScheduleError::invalidToken("分", "1-99999999999999999999"),
       "分フィールドの「1-99999999999999999999」を数値として解釈できません"},
      {"*/0 9 * * *", CronScheduleError::invalidToken("分", "*/0"),
       "分フィールドの「*/0」を数値として解釈できません"},
      {"*/ 9 * * *", CronScheduleError::invalidToken("分", "*/"),
       "分フィールドの「*/」を数値として解釈できません"},
      {"*/61 9 * * *", CronScheduleError::invalidToken("分", "*/61"),
       "分フィールドの「*/61」を数値として解釈できません"},
      {"*/-5 9 * * *", CronScheduleError::invalidToken("分", "*/-5"),
       "分フィールドの「*/-5」を数値として解釈できません"},
      {"*/x 9 * * *", CronScheduleError::invalidToken("分", "*/x"),
       "分フィールドの「*/x」を数値として解釈できません"},
      {"0 9 * JAN *", CronScheduleError::unsupportedSyntax("月", "JAN"),
       "月フィールドの「JAN」は対応していない構文です（数値・*・カンマ・範囲のみ対応）"},
      {"0 9 ? * *", CronScheduleError::unsupportedSyntax("日", "?"),
       "日フィールドの「?」は対応していない構文です（数値・*・カンマ・範囲のみ対応）"},
      {"0 9 * * 1a", CronScheduleError::unsupportedSyntax("曜日", "1a"),
       "曜日フィールドの「1a」は対応していない構文です（数値・*・カンマ・範囲のみ対応）"},
      {"1-5/2 9 * * *", CronScheduleError::unsupportedSyntax("分", "1-5/2"),
       "分フィールドの「1-5/2」は対応していない構文です（数値・*・カンマ・範囲のみ対応）"},
      {"0 ** * * *", CronScheduleError::unsupportedSyntax("時", "**"),
       "時フィールドの「**」は対応していない構文です（数値・*・カンマ・範囲のみ対応）"},
      {"0 9 * * 1,*", CronScheduleError::unsupportedSyntax("曜日", "1,*"),
       "曜日フィールドの「1,*」は対応していない構文です（数値・*・カンマ・範囲のみ対応）"},
      // The first field in rule order reports, even when a later one is also wrong.
      {"60 24 * * *", CronScheduleError::valueOutOfRange("分", 60), "分フィールドの値 60 が範囲外です"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      CronSchedule schedule(c.text);
      ADD_FAILURE() << "parsed";
    } catch (const CronScheduleError& error) {
      EXPECT_EQ(error, c.error) << error.what();
      EXPECT_EQ(japanese(error), c.message);
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

TEST(CronScheduleParsing, TextThatIsNoRuleNeverCrashes) {
  // Invalid UTF-8, control characters and long texts give an error, never a crash.
  const std::string texts[] = {
      std::string("0 9 * * \xff"), std::string("\xe3\x80 9 * * *"), std::string(1, '\0'),
      std::string(100000, '9') + " 9 * * *", std::string(100000, ' '),
      std::string("0 9 * * ") + std::string(5000, ','),
  };
  for (const std::string& text : texts) {
    EXPECT_THROW(CronSchedule{text}, CronScheduleError);
  }
}

TEST(CronScheduleError, MessagesOfTheReminderChecks) {
  const struct {
    CronScheduleError error;
    const char* message;
  } cases[] = {
      {CronScheduleError::moreThanOncePerDay(),
       "1 日に複数回実行される式は登録できません（分・時は単一の数値で指定してください。同一 URL は "
       "1 日 1 回までです）"},
      {CronScheduleError::dayAndWeekdayBothSpecified(),
       "日と曜日の同時指定には対応していません（どちらか一方は * にしてください）"},
      {CronScheduleError::neverFires(),
       "この式は今後実行される時刻がありません（該当する日付が存在しないため登録できません）"},
  };
  for (const auto& c : cases) EXPECT_EQ(japanese(c.error), c.message);
  // A field name that is none of the five is shown unchanged.
  EXPECT_EQ(japanese(CronScheduleError::invalidToken("秒", "x")),
            "秒フィールドの「x」を数値として解釈できません");
}

TEST(CronScheduleValidation, StructureCheck) {
  enum class Outcome { accepted, moreThanOncePerDay, dayAndWeekdayBothSpecified };
  struct Case {
    const char* text;
    Outcome outcome;
  };
  const Case cases[] = {
      {"0 9 * * *", Outcome::accepted},
      {"5-5 9-9 * * *", Outcome::accepted},
      {"0 9 1 * *", Outcome::accepted},
      {"0 9 * * 1", Outcome::accepted},
      {"0 9 */2 * *", Outcome::accepted},
      {"*/15 9 * * *", Outcome::moreThanOncePerDay},
      {"0,30 9 * * *", Outcome::moreThanOncePerDay},
      {"0 9,18 * * *", Outcome::moreThanOncePerDay},
      {"0-1 9 * * *", Outcome::moreThanOncePerDay},
      {"* 9 * * *", Outcome::moreThanOncePerDay},
      {"0 * * * *", Outcome::moreThanOncePerDay},
      {"*/60 */24 * * *", Outcome::accepted},
      {"0 9 1 * 1", Outcome::dayAndWeekdayBothSpecified},
      {"0 9 */1 * 1", Outcome::dayAndWeekdayBothSpecified},
      // The first check wins when both fail.
      {"* 9 1 * 1", Outcome::moreThanOncePerDay},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const CronSchedule schedule(c.text);
    switch (c.outcome) {
      case Outcome::accepted:
        EXPECT_NO_THROW(schedule.validateStoredReminderStructure());
        break;
      case Outcome::moreThanOncePerDay:
        try {
          schedule.validateStoredReminderStructure();
          ADD_FAILURE() << "accepted";
        } catch (const CronScheduleError& error) {
          EXPECT_EQ(error, CronScheduleError::moreThanOncePerDay());
        }
        break;
      case Outcome::dayAndWeekdayBothSpecified:
        try {
          schedule.validateStoredReminderStructure();
          ADD_FAILURE() << "accepted";
        } catch (const CronScheduleError& error) {
          EXPECT_EQ(error, CronScheduleError::dayAndWeekdayBothSpecified());
        }
        break;
    }
  }
}

TEST(CronScheduleValidation, RulesOnImpossibleDatesNeverFire) {
  const auto* tokyo = zone("Asia/Tokyo");
  const Date now = at("2025-03-01T00:00:00Z");
  for (const char* text : {"0 9 31 2 *", "0 9 30 2 *", "0 9 31 4 *", "0 9 31 4,6,9,11 *"}) {
    SCOPED_TRACE(text);
    const CronSchedule schedule(text);
    EXPECT_NO_THROW(schedule.validateStoredReminderStructure());
    EXPECT_EQ(schedule.nextRun(now, tokyo), std::nullopt);
    try {
      schedule.validateForRegistration(now, tokyo);
      ADD_FAILURE() << "registered";
    } catch (const CronScheduleError& error) {
      EXPECT_EQ(error, CronScheduleError::neverFires());
    }
  }
  // The structure check runs first.
  try {
    CronSchedule("* * 31 2 *").validateForRegistration(now, tokyo);
    ADD_FAILURE() << "registered";
  } catch (const CronScheduleError& error) {
    EXPECT_EQ(error, CronScheduleError::moreThanOncePerDay());
  }
  // 29 February registers and finds the next leap day, three years away.
  const CronSchedule leapDay("0 9 29 2 *");
  EXPECT_NO_THROW(leapDay.validateForRegistration(now, tokyo));
  EXPECT_EQ(leapDay.nextRun(now, tokyo), at("2028-02-29T09:00:00+09:00"));
}

TEST(CronScheduleNextRun, FirstRunStrictlyAfterTheMoment) {
  struct Case {
    const char* rule;
    const char* zone;
    const char* after;
    const char* expected;
  };
  const Case cases[] = {
      {"0 9 * * *", "Asia/Tokyo", "2025-06-10T09:00:00+09:00", "2025-06-11T09:00:00+09:00"},
      {"0 9 * * *", "Asia/Tokyo", "2025-06-10T08:59:59+09:00", "2025-06-10T09:00:00+09:00"},
      {"0 9 * * *", "Asia/Tokyo", "2025-06-10T08:59:59.5+09:00", "2025-06-10T09:00:00+09:00"},
      {"0 9 * * *", "Asia/Tokyo", "2025-06-10T09:00:00.5+09:00", "2025-06-11T09:00:00+09:00"},
      {"0 9,18 * * *", "Asia/Tokyo", "2025-06-10T12:00:00+09:00", "2025-06-10T18:00:00+09:00"},
      {"* * * * *", "Asia/Tokyo", "2025-06-10T12:00:30+09:00", "2025-06-10T12:01:00+09:00"},
      // 2025-06-10 is a Tuesday; weekday 1 is Monday.
      {"5 7 * * 1", "Asia/Tokyo", "2025-06-10T12:00:00+09:00", "2025-06-16T07:05:00+09:00"},
      {"0 0 1 * *", "Asia/Tokyo", "2025-12-31T23:59:59+09:00", "2026-01-01T00:00:00+09:00"},
      {"30 23 31 12 *", "Asia/Tokyo", "2025-06-10T12:00:00+09:00", "2025-12-31T23:30:00+09:00"},
      // The same rule and moment in different zones: the hour is local to the zone.
      {"0 9 * * *", "UTC", "2025-06-10T12:00:00Z", "2025-06-11T09:00:00Z"},
      {"0 9 * * *", "America/New_York", "2025-06-10T12:00:00Z", "2025-06-10T13:00:00Z"},
      // The day containing the moment is the local day of the zone, not of UTC.
      {"0 23 10 6 *", "America/New_York", "2025-06-11T01:00:00Z", "2025-06-11T03:00:00Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rule) + " in " + c.zone + " after " + c.after);
    EXPECT_EQ(utc(CronSchedule(c.rule).nextRun(at(c.after), zone(c.zone))), utc(at(c.expected)));
  }
}

TEST(CronScheduleNextRun, DaylightSavingChanges) {
  // Europe/London 2024: clocks jump 01:00→02:00 on 31 March and fall back 02:00→01:00 on
  // 27 October. America/New_York 2024: 02:00→03:00 on 10 March, 02:00→01:00 on 3 November.
  // A skipped local time runs at the first time after the gap; a repeated one runs at its first
  // occurrence only, and the next run after it is on the following day.
  struct Case {
    const char* rule;
    const char* zone;
    const char* after;
    const char* expected;
  };
  const Case cases[] = {
      // Spring forward: skipped times.
      {"30 1 * * *", "Europe/London", "2024-03-30T12:00:00Z", "2024-03-31T02:00:00+01:00"},
      {"0 1 * * *", "Europe/London", "2024-03-30T12:00:00Z", "2024-03-31T02:00:00+01:00"},
      {"30 1 * * *", "Europe/London", "2024-03-31T01:00:00Z", "2024-04-01T01:30:00+01:00"},
      {"30 2 * * *", "America/New_York", "2024-03-09T12:00:00Z", "2024-03-10T03:00:00-04:00"},
      {"0 2 * * *", "America/New_York", "2024-03-09T12:00:00Z", "2024-03-10T03:00:00-04:00"},
      {"30 2 * * *", "America/New_York", "2024-03-10T07:00:00Z", "2024-03-11T02:30:00-04:00"},
      // Unaffected times on the same day.
      {"30 3 * * *", "America/New_York", "2024-03-09T12:00:00Z", "2024-03-10T03:30:00-04:00"},
      {"59 0 * * *", "Europe/London", "2024-03-30T12:00:00Z", "2024-03-31T00:59:00Z"},
      // Fall back: repeated times resolve to the first occurrence (summer time).
      {"30 1 * * *", "Europe/London", "2024-10-26T12:00:00Z", "2024-10-27T01:30:00+01:00"},
      {"30 1 * * *", "Europe/London", "2024-10-27T00:30:00Z", "2024-10-28T01:30:00Z"},
      {"30 1 * * *", "Europe/London", "2024-10-27T00:45:00Z", "2024-10-28T01:30:00Z"},
      {"30 1 * * *", "America/New_York", "2024-11-02T12:00:00Z", "2024-11-03T01:30:00-04:00"},
      {"0 1 * * *", "America/New_York", "2024-11-02T12:00:00Z", "2024-11-03T01:00:00-04:00"},
      {"30 1 * * *", "America/New_York", "2024-11-03T05:30:00Z", "2024-11-04T01:30:00-05:00"},
      {"30 1 * * *", "America/New_York", "2024-11-03T06:00:00Z", "2024-11-04T01:30:00-05:00"},
      {"0 9 * * *", "America/New_York", "2024-11-02T14:00:00Z", "2024-11-03T09:00:00-05:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.rule) + " in " + c.zone + " after " + c.after);
    EXPECT_EQ(utc(CronSchedule(c.rule).nextRun(at(c.after), zone(c.zone))), utc(at(c.expected)));
  }
}

TEST(CronScheduleNextRun, ExtremeMomentsEndWithoutOverflow) {
  const auto* utc = zone("UTC");
  // Near the end of what a Date can hold, a run beyond it is no run.
  EXPECT_EQ(CronSchedule("0 9 * * *").nextRun(Date::max(), utc), std::nullopt);
  EXPECT_EQ(CronSchedule("0 9 29 2 *").nextRun(Date::max() - std::chrono::hours(24 * 400), utc),
            std::nullopt);
  EXPECT_TRUE(CronSchedule("0 9 * * *").nextRun(Date::min() + std::chrono::hours(48), utc));
}

TEST(CronSchedulePreset, RuleTexts) {
  struct Case {
    CronSchedule::Preset preset;
    const char* rule;
  };
  const Case cases[] = {
      {CronSchedule::Preset::daily(9, 0), "0 9 * * *"},
      {CronSchedule::Preset::daily(23, 59), "59 23 * * *"},
      {CronSchedule::Preset::weekly(0, 7, 5), "5 7 * * 0"},
      {CronSchedule::Preset::weekly(6, 0, 0), "0 0 * * 6"},
      {CronSchedule::Preset::monthly(31, 18, 30), "30 18 31 * *"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.preset.rule(), c.rule);
    // Every preset rule is an acceptable reminder.
    EXPECT_NO_THROW(CronSchedule(c.preset.rule()).validateStoredReminderStructure()) << c.rule;
  }
}

}  // namespace
}  // namespace kvn
