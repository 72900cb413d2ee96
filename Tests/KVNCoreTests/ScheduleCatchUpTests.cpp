/*
 * Checks how a reminder schedule catches up after time has passed without a check. An evaluation
 * takes a cron rule, a time zone, a reference moment and the present, and looks at the runs after
 * the reference up to and including the present. The newest of these is due, the older ones are
 * listed as missed, and the next future run is returned as well. Further tests cover choosing the
 * reference from a stored schedule, repairing a last run that lies in the future, and deciding
 * when a waiting reminder is cleared.
 */
#include <date/tz.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "KVNCore/Schedule/CaptureReminderPolicy.hpp"
#include "KVNCore/Schedule/CronSchedule.hpp"
#include "KVNCore/Records/KVNDateFormat.hpp"
#include "KVNCore/Schedule/ScheduleCatchUp.hpp"
#include "KVNPlatform/Base/TimeZones.hpp"

namespace kvn {
namespace {

using namespace std::chrono_literals;

Date at(std::string_view isoText) {
  auto date = KVNDateFormat::date(isoText);
  // A fatal assertion cannot be used in a function that returns a value, so a bad text is recorded
  // as a failure and a default date is returned to let the test go on.
  EXPECT_TRUE(date) << isoText;
  return date.value_or(Date{});
}

// Runs as UTC texts, so a failure shows readable times.
std::string utc(std::optional<Date> run) {
  // Tables and comparisons use "none" for an absent run, so the expected values have to spell it
  // the same way.
  if (!run) return "none";
  // Flooring to whole seconds keeps fractions out of the text, so these comparisons cannot see
  // differences below a second.
  return date::format("%FT%TZ", date::floor<std::chrono::seconds>(*run));
}

std::vector<std::string> utc(const std::vector<Date>& runs) {
  std::vector<std::string> texts;
  for (Date run : runs) texts.push_back(utc(run));
  return texts;
}

const date::time_zone* london() {
  const date::time_zone* zone = TimeZones::locate("Europe/London");
  EXPECT_NE(zone, nullptr);
  return zone;
}

TEST(ScheduleCatchUp, DailyReminderDueAndMissedRuns) {
  // Europe/London is on GMT in January, so local 09:00 is 09:00Z.
  struct Case {
    const char* what;
    const char* lastRun;
    const char* now;
    bool shouldRunNow;
    // A null pointer means that no run is due and is compared as "none". The due run is not
    // repeated in the missed list.
    const char* scheduledFor;
    std::vector<std::string> missedRuns;
    const char* nextRun;
  };
  // The reference is excluded and the present is included. In the second row the reference is
  // 10:00 on the 12th, after that day's run, so the runs of the 13th, 14th and 15th count: the
  // 15th is due and the other two are missed. If the reference were included, a run already
  // handled at 09:00 would be reported again.
  const Case cases[] = {
      {"one run since yesterday's",
       "2024-01-14T09:00:00Z",
       "2024-01-15T10:00:00Z",
       true,
       "2024-01-15T09:00:00Z",
       {},
       "2024-01-16T09:00:00Z"},
      {"three days' runs: the newest is due, the others missed",
       "2024-01-12T10:00:00Z",
       "2024-01-15T10:00:00Z",
       true,
       "2024-01-15T09:00:00Z",
       {"2024-01-13T09:00:00Z", "2024-01-14T09:00:00Z"},
       "2024-01-16T09:00:00Z"},
      {"a run exactly at the evaluation moment is due",
       "2024-01-14T09:00:00Z",
       "2024-01-15T09:00:00Z",
       true,
       "2024-01-15T09:00:00Z",
       {},
       "2024-01-16T09:00:00Z"},
      {"a run exactly at the reference is not counted again",
       "2024-01-15T09:00:00Z",
       "2024-01-15T12:00:00Z",
       false,
       nullptr,
       {},
       "2024-01-16T09:00:00Z"},
      {"before today's run nothing is due",
       "2024-01-14T09:30:00Z",
       "2024-01-15T08:59:00Z",
       false,
       nullptr,
       {},
       "2024-01-15T09:00:00Z"},
      {"a reference after the evaluation moment",
       "2024-01-20T00:00:00Z",
       "2024-01-15T10:00:00Z",
       false,
       nullptr,
       {},
       "2024-01-16T09:00:00Z"},
  };
  const CronSchedule rule("0 9 * * *");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto evaluation = ScheduleCatchUp::evaluate(rule, london(), at(c.lastRun), at(c.now));
    EXPECT_EQ(evaluation.shouldRunNow, c.shouldRunNow);
    EXPECT_EQ(utc(evaluation.scheduledFor), c.scheduledFor ? c.scheduledFor : "none");
    EXPECT_EQ(utc(evaluation.missedRuns), c.missedRuns);
    EXPECT_EQ(utc(evaluation.nextRun), c.nextRun);
  }
}

TEST(ScheduleCatchUp, ThreeDayGapOverTheFallBackDay) {
  // London falls back from BST to GMT at 02:00 on 27 October 2024: local 09:00 is 08:00Z before
  // the change and 09:00Z after it. The check on the 28th covers the 26th, the 27th and the 28th.
  const CronSchedule rule("0 9 * * *");
  // The reference is 09:00Z, an hour after that day's run at 08:00Z, so the 25th is not counted.
  // The gap between the runs of the 26th and 27th is 25 hours, which a fixed step of 24 hours
  // would get wrong.
  const auto evaluation = ScheduleCatchUp::evaluate(rule, london(), at("2024-10-25T10:00:00+01:00"),
                                                    at("2024-10-28T10:00:00Z"));
  EXPECT_TRUE(evaluation.shouldRunNow);
  EXPECT_EQ(utc(evaluation.scheduledFor), "2024-10-28T09:00:00Z");
  EXPECT_EQ(utc(evaluation.missedRuns),
            (std::vector<std::string>{"2024-10-26T08:00:00Z", "2024-10-27T09:00:00Z"}));
  EXPECT_EQ(utc(evaluation.nextRun), "2024-10-29T09:00:00Z");
}

TEST(ScheduleCatchUp, ReferenceOlderThanTheWindowIsCutOff) {
  const CronSchedule rule("0 9 * * *");
  const Date now = at("2024-06-15T12:00:00Z");
  // The reference is five years back, further than the window reaches. In June local 09:00 is
  // 08:00Z, so the day's run is already past at noon.
  const auto evaluation =
      ScheduleCatchUp::evaluate(rule, london(), at("2019-06-15T12:00:00Z"), now);
  ASSERT_TRUE(evaluation.shouldRunNow);
  EXPECT_EQ(utc(evaluation.scheduledFor), "2024-06-15T08:00:00Z");
  // One run per day within 1,464 days back, the newest of them being the due one.
  EXPECT_EQ(evaluation.missedRuns.size(), 1463u);
  EXPECT_GE(evaluation.missedRuns.front(), now - ScheduleCatchUp::catchUpWindow);
  // Oldest first is the order the trimming below depends on: the newest entries are at the back.
  EXPECT_TRUE(std::is_sorted(evaluation.missedRuns.begin(), evaluation.missedRuns.end()));

  // The record keeps the newest hundred of them.
  ScheduleInfo schedule{.rule = rule.expression, .timezone = "Europe/London"};
  schedule.appendMissedRuns(evaluation.missedRuns);
  // Of the 1,463 runs, the oldest are dropped to meet the limit. Comparing the last entries shows
  // that the cut was made at the front.
  ASSERT_EQ(schedule.missedRuns.size(), ScheduleInfo::missedRunsLimit);
  EXPECT_EQ(schedule.missedRuns.back(), evaluation.missedRuns.back());
}

TEST(ScheduleCatchUp, RuleThatNeverFires) {
  // 31 February never comes, so the search for a next run has to give up instead of looping. The
  // result equals a default evaluation: nothing due, nothing missed and no next run.
  const auto evaluation = ScheduleCatchUp::evaluate(
      CronSchedule("0 9 31 2 *"), london(), at("2020-01-01T00:00:00Z"), at("2024-06-15T12:00:00Z"));
  EXPECT_EQ(evaluation, ScheduleCatchUp::Evaluation{});
}

TEST(ScheduleCatchUp, OverflowAndTheLastCompleteList) {
  // A rule firing every minute is no valid reminder, but the evaluation must stay bounded.
  const CronSchedule everyMinute("* * * * *");
  const Date now = at("2024-01-15T10:00:00Z");

  // 48 hours hold 2,880 runs, more than the 1,500 that are listed. The missed list is then left
  // empty instead of partly filled, but the newest run is still reported as due, here the present
  // minute itself.
  const auto overflow =
      ScheduleCatchUp::evaluate(everyMinute, london(), now - std::chrono::hours(48), now);
  EXPECT_TRUE(overflow.shouldRunNow);
  EXPECT_EQ(overflow.scheduledFor, now);
  EXPECT_TRUE(overflow.missedRuns.empty());
  EXPECT_EQ(utc(overflow.nextRun), "2024-01-15T10:01:00Z");

  // Exactly 1,500 due runs, the last at the evaluation moment: the list is complete.
  const auto complete = ScheduleCatchUp::evaluate(
      everyMinute, london(), now - std::chrono::minutes(ScheduleCatchUp::maxEnumeratedRuns), now);
  // 1,500 minutes are 25 hours, so the reference is 09:00 on the 14th. As it is excluded, the
  // first run is 09:01. With the run at 10:00 on the 15th being due, 1,499 are left as missed,
  // ending at 09:59. One more run would tip this into the overflow case above.
  EXPECT_TRUE(complete.shouldRunNow);
  EXPECT_EQ(complete.scheduledFor, now);
  ASSERT_EQ(complete.missedRuns.size(), ScheduleCatchUp::maxEnumeratedRuns - 1);
  EXPECT_EQ(utc(complete.missedRuns.front()), "2024-01-14T09:01:00Z");
  EXPECT_EQ(utc(complete.missedRuns.back()), "2024-01-15T09:59:00Z");
}

TEST(ScheduleCatchUp, ReferenceMomentOfAStoredSchedule) {
  const Date now = at("2024-01-15T10:00:00Z");
  struct Case {
    const char* what;
    std::optional<Date> lastRun;
    std::optional<Date> nextRun;
    std::optional<Date> expected;
  };
  // A last run takes priority over a stored next run. Without one, the next run less a second is
  // used: the reference itself is excluded from the evaluation, so 08:59:59 keeps the 09:00 run
  // inside the range. Either value is capped at the present, and with neither there is no
  // reference.
  const Case cases[] = {
      {"last run", at("2024-01-14T10:00:00Z"), at("2024-01-16T09:00:00Z"),
       at("2024-01-14T10:00:00Z")},
      {"stored next run less one second", std::nullopt, at("2024-01-15T09:00:00Z"),
       at("2024-01-15T08:59:59Z")},
      {"nothing stored", std::nullopt, std::nullopt, std::nullopt},
      {"a last run in the future counts as now", at("2030-01-01T00:00:00Z"), std::nullopt, now},
      {"a next run in the future counts as now", std::nullopt, at("2030-01-01T00:00:00Z"), now},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ScheduleInfo schedule{.rule = "0 9 * * *",
                                .timezone = "Europe/London",
                                .nextRun = c.nextRun,
                                .lastRun = c.lastRun};
    EXPECT_EQ(ScheduleCatchUp::referenceMoment(schedule, now), c.expected);
  }
}

// A clock that once ran ahead stamped `lastRun` in 2030. The reminder runner's checks must still
// mark the following days' runs as due instead of staying silent until 2030.
TEST(ScheduleCatchUp, FutureLastRunDoesNotSilenceLaterChecks) {
  const CronSchedule rule("0 9 * * *");
  ScheduleInfo schedule{.rule = rule.expression,
                        .timezone = "Europe/London",
                        .nextRun = at("2024-01-16T09:00:00Z"),
                        .lastRun = at("2030-01-01T00:00:00Z")};

  // A check mirroring the reminder runner: repair, choose the reference, evaluate, record.
  auto check = [&](Date now) {
    // The repair has to come first and has to change the stored schedule. Capping the reference
    // alone would make every check start at its own present, leaving an empty range each time, so
    // no run would be due until 2030.
    ScheduleCatchUp::treatFutureLastRunAsPresent(schedule, now);
    const std::optional<Date> reference = ScheduleCatchUp::referenceMoment(schedule, now);
    EXPECT_TRUE(reference);
    // If no reference were found, the present would stand in for it, which gives an empty range
    // and nothing due.
    const auto evaluation =
        ScheduleCatchUp::evaluate(rule, schedule.timeZone(), reference.value_or(now), now);
    if (evaluation.shouldRunNow) {
      // The last run moves only when something was due, so a quiet check keeps the old reference
      // and skips no run.
      schedule.lastRun = now;
      schedule.reminderDueAt = evaluation.scheduledFor;
      schedule.appendMissedRuns(evaluation.missedRuns);
    }
    // The next run is stored after every check, whether or not a run was due.
    schedule.nextRun = evaluation.nextRun;
    return evaluation;
  };

  // This check only repairs: the last run becomes 10:00 on the 15th, so the range is empty and
  // nothing is due yet.
  EXPECT_FALSE(check(at("2024-01-15T10:00:00Z")).shouldRunNow);
  EXPECT_EQ(utc(schedule.lastRun), "2024-01-15T10:00:00Z");

  // The range now goes from 10:00 on the 15th to 10:00 on the 16th and holds a single run, at
  // 09:00. It is due, and nothing is left to be missed.
  const auto nextDay = check(at("2024-01-16T10:00:00Z"));
  EXPECT_TRUE(nextDay.shouldRunNow);
  EXPECT_EQ(utc(schedule.reminderDueAt), "2024-01-16T09:00:00Z");
  EXPECT_TRUE(schedule.missedRuns.empty());

  // A last run in the past must stay as it is, and the false result tells the caller that nothing
  // was changed.
  ScheduleInfo past{.rule = rule.expression, .lastRun = at("2024-01-01T00:00:00Z")};
  EXPECT_FALSE(ScheduleCatchUp::treatFutureLastRunAsPresent(past, at("2024-01-15T10:00:00Z")));
  EXPECT_EQ(utc(past.lastRun), "2024-01-01T00:00:00Z");
}

TEST(CaptureReminderPolicy, ClearsOnlyAWaitingReminderAfterSuccess) {
  const ScheduleInfo waiting{.rule = "0 9 * * *",
                             .timezone = "Europe/London",
                             .reminderDueAt = at("2024-01-15T09:00:00Z")};
  const ScheduleInfo notWaiting{.rule = "0 9 * * *", .timezone = "Europe/London"};
  struct Case {
    bool succeeded;
    std::optional<ScheduleInfo> schedule;
    bool expected;
  };
  // Three things must hold together: the capture succeeded, a schedule exists, and its reminder
  // has a due time. A failed capture leaves the reminder waiting, and an item without a schedule
  // is a normal input, not an error.
  const Case cases[] = {
      {true, waiting, true},   {true, notWaiting, false},  {true, std::nullopt, false},
      {false, waiting, false}, {false, notWaiting, false}, {false, std::nullopt, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CaptureReminderPolicy::shouldClearReminder(c.succeeded, c.schedule), c.expected)
        << c.succeeded << " " << (c.schedule ? utc(c.schedule->reminderDueAt) : "no schedule");
  }
}

}  // namespace
}  // namespace kvn
