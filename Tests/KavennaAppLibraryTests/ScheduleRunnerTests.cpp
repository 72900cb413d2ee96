/*
 * Tests the daily reminder check at two levels: ReminderDueCheck::decide() on one schedule at a
 * given moment, and ScheduleRunner applying such decisions to a library through a
 * LibraryViewModel. Tests move library.now by hand and fire planned steps through FakeTimer, so
 * none sleeps until a run. A pass may still be saving when the call that began it returns, so
 * waitForEdits() comes before the store, the warning text or the notified counts are read. An item
 * counts as new when it becomes due without having been waiting before.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KVNLocalization/Lookup/KVNLocalization.hpp"
#include "KVNPlatform/Base/TimeZones.hpp"
#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/Library/ReminderDueCheck.hpp"
#include "KavennaApp/Library/ScheduleRunner.hpp"
#include "Support/FaultInjectingFileManager.hpp"
#include "Support/ViewModelLibrary.hpp"
#include "Support/FakeTimer.hpp"

namespace kvn {
namespace {

using std::chrono::days;
using std::chrono::hours;
using test::dateAt;

// The test clock, 2023-11-14 22:13:20 UTC, and the daily 09:00 UTC runs around it.
const Date now = dateAt(1'700'000'000);
// 1'700'000'000 - 1'699'952'400 is 47,600 seconds, or 13 h 13 min 20 s, so at the test clock
// today's run is past and tomorrow's is still ahead.
const Date nineToday = dateAt(1'699'952'400);  // 2023-11-14 09:00 UTC
const Date nineTomorrow = nineToday + days(1);

ScheduleInfo dailyAtNine(std::optional<Date> nextRun, std::optional<Date> lastRun = std::nullopt,
                         std::optional<Date> reminderDueAt = std::nullopt,
                         std::string timezone = "UTC") {
  return ScheduleInfo{.rule = "0 9 * * *",
                      .timezone = std::move(timezone),
                      .nextRun = nextRun,
                      .lastRun = lastRun,
                      .reminderDueAt = reminderDueAt};
}

// ---- One schedule's decision ----

TEST(ReminderDueCheck, DecidesFromTheLastRunOrTheStoredNextRun) {
  struct Case {
    const char* name;
    ScheduleInfo schedule;
    Date at;
    // The schedule to store; none when nothing changes.
    std::optional<ScheduleInfo> expected;
    bool markedDue;
    bool wasWaiting = false;
  };
  const Date justBeforeNine = nineToday - std::chrono::minutes(1);
  // Marking changes three dates together: reminderDueAt takes the run that passed (09:00 today),
  // lastRun takes the moment of the check rather than of the run, and nextRun moves to 09:00
  // tomorrow.
  ScheduleInfo marked = dailyAtNine(nineTomorrow, now, nineToday);
  ScheduleInfo markedAfterSleep = marked;
  // With the last run three days before today's, the runs of two days ago, yesterday and today
  // have passed. The newest becomes due and the two older ones are listed as missed, oldest first.
  // The run at the last-run moment itself is not counted again.
  markedAfterSleep.missedRuns = {nineToday - days(2), nineToday - days(1)};
  ScheduleInfo markedAtNine = dailyAtNine(nineTomorrow, nineToday, nineToday);
  ScheduleInfo movedOn = dailyAtNine(nineTomorrow, now, nineToday);
  // The last run is stamped 08:00 yesterday, so yesterday's and today's 09:00 have passed since.
  // Today's replaces the older due date and yesterday's is missed; the replaced date, two days
  // back, is not added to the missed runs.
  movedOn.missedRuns = {nineToday - days(1)};
  ScheduleInfo badRule = dailyAtNine(nineToday);
  badRule.rule = "0 8,9 * * *";
  ScheduleInfo noRule = dailyAtNine(nineToday);
  noRule.rule = "every day";
  // The edges: a run at exactly the check's moment counts as passed; with neither date stored,
  // nextRun is filled in but today's 09:00 is not marked; a last run later than the clock is
  // pulled back to the clock; a rule that runs twice a day or cannot be parsed leaves the schedule
  // alone.
  const Case cases[] = {
      {"just set, next run ahead", dailyAtNine(nineToday), justBeforeNine, std::nullopt, false},
      {"next run passed", dailyAtNine(nineToday), now, marked, true},
      {"a run exactly now", dailyAtNine(nineToday), nineToday, markedAtNine, true},
      {"three days asleep since the last run", dailyAtNine(nineToday - days(2), nineToday - days(3)),
       now, markedAfterSleep, true},
      {"waiting already, a newer run passed",
       dailyAtNine(nineToday - days(1) + days(1), nineToday - days(1) - hours(1),
                   nineToday - days(2)),
       now, movedOn, true, true},
      {"neither last nor next run", dailyAtNine(std::nullopt), now, dailyAtNine(nineTomorrow),
       false},
      {"stale next run, nothing due", dailyAtNine(nineToday, now - hours(1)), now,
       dailyAtNine(nineTomorrow, now - hours(1)), false},
      {"last run stamped ahead of the clock", dailyAtNine(nineTomorrow, now + days(3)), now,
       dailyAtNine(nineTomorrow, now), false},
      {"more than one run a day", badRule, now, std::nullopt, false},
      {"no rule", noRule, now, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ReminderDueCheck::Decision decision = ReminderDueCheck::decide(c.schedule, c.at);
    EXPECT_EQ(decision.schedule, c.expected);
    EXPECT_EQ(decision.markedDue, c.markedDue);
    EXPECT_EQ(decision.wasWaiting, c.wasWaiting);
    if (c.markedDue) EXPECT_EQ(decision.scheduledFor, c.expected->reminderDueAt);
  }
}

TEST(ReminderDueCheck, AnUnknownZoneIsReadAsTheCurrentOne) {
  // A zone far from UTC, so that reading the rule in UTC would give other moments.
  ASSERT_EQ(setenv("TZ", "Asia/Tokyo", 1), 0);
  ASSERT_EQ(TimeZones::currentIdentifier(), "Asia/Tokyo");
  // The test clock reads 07:13 on 15 November in Tokyo, so the latest 09:00 there was on the 14th:
  // nine hours before 09:00 UTC of that day, 1'699'952'400 - 32'400 = 1'699'920'000.
  const ReminderDueCheck::Decision unknown = ReminderDueCheck::decide(
      dailyAtNine(std::nullopt, now - days(3), std::nullopt, "Mars/Olympus_Mons"), now);
  const ReminderDueCheck::Decision tokyo = ReminderDueCheck::decide(
      dailyAtNine(std::nullopt, now - days(3), std::nullopt, "Asia/Tokyo"), now);
  // TZ holds for the whole process. It is cleared before the ASSERT below, which could leave the
  // test early and carry the zone into later tests.
  unsetenv("TZ");
  ASSERT_TRUE(unknown.schedule && tokyo.schedule);
  EXPECT_TRUE(unknown.markedDue);
  // 09:00 in Tokyo is 00:00 UTC.
  EXPECT_EQ(unknown.scheduledFor, dateAt(1'699'920'000));
  EXPECT_EQ(unknown.scheduledFor, tokyo.scheduledFor);
  EXPECT_EQ(unknown.schedule->missedRuns, tokyo.schedule->missedRuns);
  EXPECT_EQ(unknown.schedule->nextRun, tokyo.schedule->nextRun);
  // The stored zone stays as it was written.
  EXPECT_EQ(unknown.schedule->timezone, "Mars/Olympus_Mons");
}

// ---- The runner over a library ----

using test::FakeTimer;

// Runs a ScheduleRunner over a stored library with a clock and a timer the tests control. Model
// and runner are locals of each test, so they are destroyed before the fixture members their
// callbacks refer to.
class ScheduleRunnerTest : public ::testing::Test {
 protected:
  std::unique_ptr<ScheduleRunner> makeRunner(LibraryViewModel& model) {
    // The clock reads library.now at each call, so assigning to it moves the time for a runner
    // that already exists.
    return std::make_unique<ScheduleRunner>(ScheduleRunner::Services{
        .viewModel = model,
        .clock = [this] { return library.now; },
        .timer = timer.timer(),
        .notifyCaptureReminders = [this](std::int64_t count) { notified.push_back(count); },
    });
  }

  static std::string notice(std::int64_t count) {
    return KVNLocalization::text("撮影待ちに %lld 件追加しました。", {count});
  }

  std::int64_t waitingCount(LibraryViewModel& model) {
    return static_cast<std::int64_t>(model.captureWaitingItems()->size());
  }

  test::ViewModelLibrary library;
  FakeTimer timer;
  std::vector<std::int64_t> notified;
};

// Of the six items, two become newly waiting (due and slept), one was waiting and moves to a newer
// run, and three stay as they are. Hence a count of 2, while the waiting list grows from 1 to 3.
TEST_F(ScheduleRunnerTest, APassMarksDueItemsAndCountsOnlyTheNewlyWaiting) {
  const ItemMetadata due = library.add({.url = "https://a.example/", .schedule = dailyAtNine(nineToday)});
  const ItemMetadata slept = library.add(
      {.url = "https://b.example/", .schedule = dailyAtNine(nineToday - days(2), nineToday - days(3))});
  const ItemMetadata waiting = library.add(
      {.url = "https://c.example/",
       .schedule = dailyAtNine(nineToday, nineToday - days(1) - hours(1), nineToday - days(1))});
  const ItemMetadata ahead = library.add({.url = "https://d.example/", .schedule = dailyAtNine(nineTomorrow)});
  ScheduleInfo unparsable = dailyAtNine(nineToday);
  unparsable.rule = "every day";
  const ItemMetadata broken = library.add({.url = "https://e.example/", .schedule = unparsable});
  const ItemMetadata plain = library.add({.url = "https://f.example/"});
  auto model = library.open();
  ASSERT_EQ(waitingCount(*model), 1);
  auto runner = makeRunner(*model);

  runner->start();
  test::ViewModelLibrary::waitForEdits(*model);
  EXPECT_EQ(notified, std::vector<std::int64_t>{2});
  EXPECT_EQ(model->warningMessage(), notice(2));
  EXPECT_EQ(model->errorMessage(), std::nullopt);
  EXPECT_EQ(waitingCount(*model), 3);
  EXPECT_EQ(library.store().loadItem(due.id).schedule, dailyAtNine(nineTomorrow, now, nineToday));
  EXPECT_EQ(library.store().loadItem(slept.id).schedule->missedRuns,
            (std::vector<Date>{nineToday - days(2), nineToday - days(1)}));
  EXPECT_EQ(library.store().loadItem(waiting.id).schedule->reminderDueAt, nineToday);
  EXPECT_EQ(library.store().loadItem(ahead.id).schedule, dailyAtNine(nineTomorrow));
  EXPECT_EQ(library.store().loadItem(broken.id).schedule, unparsable);
  EXPECT_EQ(library.store().loadItem(plain.id).schedule, std::nullopt);

  // A second pass right after the first changes nothing and says nothing.
  model->setWarningMessage(std::nullopt);
  const std::string before = library.store().loadItem(due.id).toJSON().dump();
  runner->checkDueSchedules();
  test::ViewModelLibrary::waitForEdits(*model);
  EXPECT_EQ(notified.size(), 1u);
  EXPECT_EQ(model->warningMessage(), std::nullopt);
  EXPECT_EQ(library.store().loadItem(due.id).toJSON().dump(), before);

  // A day later every due item was waiting already: they move to the newer run, uncounted;
  // the item that was ahead becomes due and is the only one counted.
  library.now = now + days(1);
  runner->checkDueSchedules();
  test::ViewModelLibrary::waitForEdits(*model);
  EXPECT_EQ(notified, (std::vector<std::int64_t>{2, 1}));
  EXPECT_EQ(model->warningMessage(), notice(1));
  EXPECT_EQ(library.store().loadItem(due.id).schedule->reminderDueAt, nineTomorrow);
  // Just one run has passed since lastRun was stamped, so none is missed; the unanswered 09:00 of
  // the day before is replaced, not listed.
  EXPECT_EQ(library.store().loadItem(due.id).schedule->missedRuns, std::vector<Date>{});
  EXPECT_EQ(waitingCount(*model), 4);
}

TEST_F(ScheduleRunnerTest, AllDueItemsWaitingAlreadyPostNothing) {
  library.add({.url = "https://a.example/",
               .schedule = dailyAtNine(nineToday, nineToday - days(1) - hours(1), nineToday - days(1))});
  auto model = library.open();
  auto runner = makeRunner(*model);
  runner->start();
  test::ViewModelLibrary::waitForEdits(*model);
  EXPECT_TRUE(notified.empty());
  EXPECT_EQ(model->warningMessage(), std::nullopt);
  EXPECT_EQ(model->items()->front()->schedule->reminderDueAt, nineToday);
}

TEST_F(ScheduleRunnerTest, ChecksAgainEveryHalfHourAndHalfAMinuteAfterAWake) {
  const ItemMetadata item = library.add({.url = "https://a.example/", .schedule = dailyAtNine(nineTomorrow)});
  auto model = library.open();
  auto runner = makeRunner(*model);
  // A wake before the start is not the runner's business yet.
  runner->computerDidWake();
  EXPECT_TRUE(timer.steps.empty());

  runner->start();
  runner->start();
  test::ViewModelLibrary::waitForEdits(*model);
  EXPECT_TRUE(notified.empty());
  // A count of 1 after two start() calls: the repeat must not plan a second chain of timed checks.
  EXPECT_EQ(timer.count(ScheduleRunner::checkInterval), 1u);

  // The computer slept past the next run; the pass comes 30 seconds after the wake, not before.
  library.now = nineTomorrow + hours(2);
  runner->computerDidWake();
  ASSERT_EQ(timer.count(ScheduleRunner::wakeDelay), 1u);
  // The wake has merely planned a step; no pass is under way until the timer fires it.
  EXPECT_FALSE(model->isEditingLibrary());
  ASSERT_TRUE(timer.runFirst(ScheduleRunner::wakeDelay));
  test::ViewModelLibrary::waitForEdits(*model);
  EXPECT_EQ(notified, std::vector<std::int64_t>{1});
  EXPECT_EQ(library.store().loadItem(item.id).schedule->reminderDueAt, nineTomorrow);
  EXPECT_EQ(timer.count(ScheduleRunner::wakeDelay), 0u);

  // The timed pass runs and plans the next one.
  library.now = nineTomorrow + days(1) + hours(2);
  ASSERT_TRUE(timer.runFirst(ScheduleRunner::checkInterval));
  test::ViewModelLibrary::waitForEdits(*model);
  EXPECT_EQ(library.store().loadItem(item.id).schedule->reminderDueAt, nineTomorrow + days(1));
  EXPECT_EQ(timer.count(ScheduleRunner::checkInterval), 1u);

  // Steps still planned when the runner goes do nothing.
  runner->computerDidWake();
  runner.reset();
  // Another 09:00 passes after the runner is gone, so a step that still ran a pass would move
  // reminderDueAt and fail the check below.
  library.now += days(1);
  timer.runFirst(ScheduleRunner::wakeDelay);
  timer.runFirst(ScheduleRunner::checkInterval);
  test::ViewModelLibrary::waitForEdits(*model);
  EXPECT_EQ(library.store().loadItem(item.id).schedule->reminderDueAt, nineTomorrow + days(1));
  EXPECT_TRUE(timer.steps.empty());
}

// Items that cannot be read any more, or whose reminder was removed since the load, are passed
// over without a word and are not counted.
TEST_F(ScheduleRunnerTest, CountsOnlyItemsReallyMarked) {
  const ItemMetadata gone = library.add({.url = "https://a.example/", .schedule = dailyAtNine(nineToday)});
  ItemMetadata unscheduled =
      library.add({.url = "https://b.example/", .schedule = dailyAtNine(nineToday)});
  const ItemMetadata due = library.add({.url = "https://c.example/", .schedule = dailyAtNine(nineToday)});
  auto model = library.open();
  // The records change through the store after the model has loaded, so the model's copies still
  // show three due items. The pass has to go by what is stored: one item is counted, and the
  // removed reminder is not written back.
  std::filesystem::remove(library.store().metadataURL(gone.id));
  unscheduled.schedule.reset();
  library.store().saveItem(unscheduled);

  auto runner = makeRunner(*model);
  runner->start();
  test::ViewModelLibrary::waitForEdits(*model);
  EXPECT_EQ(notified, std::vector<std::int64_t>{1});
  EXPECT_EQ(model->warningMessage(), notice(1));
  EXPECT_EQ(model->errorMessage(), std::nullopt);
  EXPECT_EQ(library.store().loadItem(unscheduled.id).schedule, std::nullopt);
  EXPECT_TRUE(library.store().loadItem(due.id).schedule->reminderDueAt.has_value());
}

TEST_F(ScheduleRunnerTest, AFailedSaveKeepsItsTextAndTheItemIsCheckedAgainNextTime) {
  test::FaultInjectingFileManager files;
  const ItemMetadata first = library.add({.url = "https://a.example/", .schedule = dailyAtNine(nineToday)});
  const ItemMetadata second = library.add({.url = "https://b.example/", .schedule = dailyAtNine(nineToday)});
  // Built directly so that it takes the file manager; files is declared first and so outlives the
  // model that is given its address. Waiting for the load to finish before reset(1) keeps the
  // injected failure for the pass.
  auto model = std::make_unique<LibraryViewModel>(LibraryViewModel::Services{
      .defaults = library.defaults(), .clock = [this] { return library.now; }, .fileManager = &files});
  ASSERT_TRUE(test::waitUntil([&] { return model->hasLoaded() && !model->isReloading(); },
                              std::chrono::seconds(10)));
  // The first save of the pass fails.
  files.reset(1);
  auto runner = makeRunner(*model);
  runner->start();
  test::ViewModelLibrary::waitForEdits(*model);
  ASSERT_TRUE(files.hasFailed());
  // Just the fixed text is compared, as the detail after it depends on the failure; rfind with
  // position 0 matches at the start alone.
  const std::string prefix = KVNLocalization::text("撮影リマインダーの状態を保存できません: %@", {""});
  ASSERT_TRUE(model->errorMessage());
  EXPECT_EQ(model->errorMessage()->rfind(prefix, 0), 0u) << *model->errorMessage();
  EXPECT_EQ(notified, std::vector<std::int64_t>{1});
  EXPECT_EQ(model->warningMessage(), notice(1));
  // Either item may be the one whose save failed, so the test counts the records left without a
  // due date instead of naming one.
  const int stillScheduled = (library.store().loadItem(first.id).schedule->reminderDueAt ? 0 : 1) +
                             (library.store().loadItem(second.id).schedule->reminderDueAt ? 0 : 1);
  EXPECT_EQ(stillScheduled, 1);
  EXPECT_EQ(waitingCount(*model), 1);

  files.reset(0);
  // The item whose save failed is still due, so this pass adds one more notice, while the item
  // already marked is not counted again.
  runner->checkDueSchedules();
  test::ViewModelLibrary::waitForEdits(*model);
  EXPECT_EQ(notified, (std::vector<std::int64_t>{1, 1}));
  EXPECT_EQ(waitingCount(*model), 2);
}

}  // namespace
}  // namespace kvn
