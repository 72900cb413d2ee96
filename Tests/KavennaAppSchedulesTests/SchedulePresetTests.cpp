/*
 * Checks SchedulePreset in both directions: the cron rule built from a kind, weekday, day, hour
 * and minute, and the pickers' state after a stored rule is loaded over an existing choice. Each
 * test walks a table and traces the rule, so a failure names its row. Generated rules also go
 * through CronSchedule, at a fixed date in the Asia/Tokyo zone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "KVNCore/Schedule/CronSchedule.hpp"
#include "KVNPlatform/Base/TimeZones.hpp"
#include "KavennaApp/Schedules/SchedulePreset.hpp"
#include "Support/LibraryItemFixtures.hpp"

namespace kvn {
namespace {

using Kind = SchedulePreset::Kind;

TEST(SchedulePreset, ThePickersGiveTheirRuleAndEveryRulePassesTheReminderChecks) {
  struct Case {
    SchedulePreset preset;
    std::string rule;
  };
  // The fields run minute, hour, day, month, weekday. A value the kind does not use stays out of
  // the rule: the weekly row with day 17 still gives "0 9 * * 0".
  const std::vector<Case> cases = {
      {{}, "0 9 * * *"},
      {{.kind = Kind::weekly, .weekday = 1, .hour = 18, .minute = 30}, "30 18 * * 1"},
      {{.kind = Kind::weekly, .weekday = 0, .day = 17, .hour = 9, .minute = 0}, "0 9 * * 0"},
      {{.kind = Kind::monthly, .weekday = 4, .day = 31, .hour = 7, .minute = 5}, "5 7 31 * *"},
      {{.kind = Kind::daily, .weekday = 3, .day = 12, .hour = 0, .minute = 55}, "55 0 * * *"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    EXPECT_EQ(c.preset.rule(), c.rule);
    const CronSchedule parsed(c.preset.rule());
    EXPECT_NO_THROW(parsed.validateForRegistration(test::dateAt(1'700'000'000),
                                                   TimeZones::locate("Asia/Tokyo")));
  }
}

TEST(SchedulePreset, AStoredRuleLoadsIntoThePickersAsFarAsTheyCanShowIt) {
  // The pickers before loading: weekly on Wednesday, day 20, 13:45.
  const SchedulePreset before{.kind = Kind::weekly, .weekday = 3, .day = 20, .hour = 13,
                              .minute = 45};
  struct Case {
    std::string rule;
    bool fiveFields;
    SchedulePreset loaded;
  };
  // For "0 9 * * 1-5" the minute and hour become 0 and 9, while 1-5 leaves the weekday at 3 and
  // the kind falls to daily.
  const std::vector<Case> cases = {
      {"30 18 * * 1", true, {.kind = Kind::weekly, .weekday = 1, .day = 20, .hour = 18, .minute = 30}},
      // A range of weekdays and a list of days read as no number.
      {"0 9 * * 1-5", true, {.kind = Kind::daily, .weekday = 3, .day = 20, .hour = 9, .minute = 0}},
      {"30 8 1,15 * *", true, {.kind = Kind::daily, .weekday = 3, .day = 20, .hour = 8, .minute = 30}},
      // The month is never read.
      {"0 9 1 6 *", true, {.kind = Kind::monthly, .weekday = 3, .day = 1, .hour = 9, .minute = 0}},
      // Values no entry carries are kept.
      {"0 9 * * 7", true, {.kind = Kind::weekly, .weekday = 7, .day = 20, .hour = 9, .minute = 0}},
      {"7 9 * * *", true, {.kind = Kind::daily, .weekday = 3, .day = 20, .hour = 9, .minute = 7}},
      {"  5   7  31 * *  ", true, {.kind = Kind::monthly, .weekday = 3, .day = 31, .hour = 7, .minute = 5}},
      {"+5 -1 * * *", true, {.kind = Kind::daily, .weekday = 3, .day = 20, .hour = -1, .minute = 5}},
      // Numbers beyond 64 bits and steps read as no number.
      {"99999999999999999999 */2 * * *", true, {.kind = Kind::daily, .weekday = 3, .day = 20, .hour = 13, .minute = 45}},
      {"0 9 * * * *", false, before},
      {"0 9 * *", false, before},
      {"", false, before},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rule);
    // A fresh copy per row, since load keeps whatever it cannot read and would otherwise carry
    // values over from the previous rule.
    SchedulePreset preset = before;
    EXPECT_EQ(preset.load(c.rule), c.fiveFields);
    EXPECT_EQ(preset, c.loaded);
  }
}

}  // namespace
}  // namespace kvn
