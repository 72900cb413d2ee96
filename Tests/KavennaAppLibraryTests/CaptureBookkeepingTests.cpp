#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "KavennaApp/Library/LibraryViewModel.hpp"
#include "KavennaApp/Services/AppSettings.hpp"
#include "Support/ViewModelLibrary.hpp"

namespace kvn {
namespace {

using Property = LibraryViewModel::Property;

// Holds the view model's delayed steps until the test runs them: eight seconds pass at once.
struct FakeTimer {
  struct Step {
    std::chrono::milliseconds delay;
    std::function<void()> work;
  };
  std::vector<Step> steps;

  LibraryViewModel::Timer timer() {
    return [this](std::chrono::milliseconds delay, std::function<void()> work) {
      steps.push_back({delay, std::move(work)});
    };
  }
  // Runs the oldest step not yet run.
  void runNext() {
    ASSERT_FALSE(steps.empty());
    Step step = std::move(steps.front());
    steps.erase(steps.begin());
    step.work();
  }
};

ScheduleInfo dueSchedule(std::optional<Date> reminderDueAt) {
  return ScheduleInfo{.rule = "0 9 * * *",
                      .timezone = "UTC",
                      .nextRun = test::dateAt(1'700'100'000),
                      .lastRun = test::dateAt(1'699'990'000),
                      .missedRuns = {test::dateAt(1'699'000'000)},
                      .reminderDueAt = reminderDueAt};
}

// ---- The highlight ----

TEST(CaptureHighlight, LastsEightSecondsAndALaterCaptureKeepsItsOwn) {
  FakeTimer timer;
  test::ViewModelLibrary library;
  library.timer = timer.timer();
  auto model = library.open();
  const std::string firstToken = model->recentCaptureToken();

  model->markRecentlyCaptured("a");
  const std::string secondToken = model->recentCaptureToken();
  EXPECT_NE(secondToken, firstToken);
  EXPECT_EQ(model->recentlyCapturedItemID(), "a");
  ASSERT_EQ(timer.steps.size(), 1u);
  EXPECT_EQ(timer.steps[0].delay, std::chrono::seconds(8));

  // Five seconds later another capture: the first one's end leaves the second highlighted.
  model->markRecentlyCaptured("b");
  EXPECT_NE(model->recentCaptureToken(), secondToken);
  timer.runNext();
  EXPECT_EQ(model->recentlyCapturedItemID(), "b");
  timer.runNext();
  EXPECT_EQ(model->recentlyCapturedItemID(), std::nullopt);

  // A step that comes after the view model is gone does nothing.
  model->markRecentlyCaptured("c");
  model.reset();
  timer.runNext();
}

// ---- The capture wait ----

TEST(CaptureWaiting, ASuccessfulCaptureEndsTheWaitAndTheDueReminderOnly) {
  const Date waitingSince = test::dateAt(1'699'900'000);
  const Date due = test::dateAt(1'699'950'000);
  struct Case {
    const char* name;
    std::optional<Date> waitingAt;
    std::optional<Date> reminderDueAt;
    bool succeeded;
    // The record is saved and the loaded item replaced.
    bool changes;
  };
  const Case cases[] = {
      {"waiting with a due reminder", waitingSince, due, true, true},
      {"waiting only", waitingSince, std::nullopt, true, true},
      {"due reminder only", std::nullopt, due, true, true},
      {"a failed capture leaves both", waitingSince, due, false, false},
      {"a schedule without a due reminder", std::nullopt, std::nullopt, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ViewModelLibrary library;
    const ItemMetadata item = library.add({.url = "https://a.example/",
                                           .captureWaitingAt = c.waitingAt,
                                           .schedule = dueSchedule(c.reminderDueAt)});
    auto model = library.open();
    const std::string before = test::fileText(library.store().metadataURL(item.id));
    const LibraryItemList loaded = model->items();

    model->clearCaptureWaitingIfNeeded(item.id, c.succeeded);
    test::ViewModelLibrary::waitForEdits(*model);
    const ItemMetadata stored = library.store().loadItem(item.id);
    if (c.changes) {
      EXPECT_EQ(stored.captureWaitingAt, std::nullopt);
      EXPECT_EQ(stored.schedule, dueSchedule(std::nullopt));
      EXPECT_NE(model->items(), loaded);
      EXPECT_FALSE(model->items()->front()->isCaptureWaiting());
    } else {
      EXPECT_EQ(test::fileText(library.store().metadataURL(item.id)), before);
      EXPECT_EQ(model->items(), loaded);
    }
  }
}

// ---- Pruning ----

TEST(GenerationPruning, DeletesTheOldestUnlockedSuccessesBeyondTheSetting) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> setting;
    int successes;
    int failuresAfter;
    std::vector<int> locked;
    // Positions (oldest first) of the generations left.
    std::vector<int> kept;
  };
  const Case cases[] = {
      {"no setting", std::nullopt, 5, 0, {}, {0, 1, 2, 3, 4}},
      {"0 keeps all", 0, 5, 0, {}, {0, 1, 2, 3, 4}},
      {"a negative setting keeps all", -3, 5, 0, {}, {0, 1, 2, 3, 4}},
      {"two oldest locked", 2, 5, 0, {0, 1}, {0, 1, 3, 4}},
      {"failures neither go nor count", 2, 2, 3, {}, {0, 1, 2, 3, 4}},
      {"keep 1 of 3", 1, 3, 0, {}, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ViewModelLibrary library;
    ItemMetadata item = library.add({.url = "https://a.example/",
                                     .capturedAt = test::dateAt(1'690'000'000),
                                     .earlierCaptures = c.successes - 1});
    for (int failure = 1; failure <= c.failuresAfter; ++failure) {
      item = library.store().ingest(
          item.url, test::failedAttempt(test::dateAt(1'690'000'000 + failure * 3600)));
    }
    for (int position : c.locked) item.captures[position].locked = true;
    library.store().saveItem(item);
    if (c.setting) library.defaults().setInteger(AppSettings::maxGenerationsPerItemKey, *c.setting);
    auto model = library.open();

    model->pruneGenerationsIfNeeded(item.id);
    test::ViewModelLibrary::waitForEdits(*model);
    std::vector<std::string> expected;
    for (int position : c.kept) expected.push_back(item.captures[position].toJSON().dump());
    std::vector<std::string> stored;
    for (const CaptureGeneration& generation : library.store().loadItem(item.id).captures) {
      stored.push_back(generation.toJSON().dump());
    }
    EXPECT_EQ(stored, expected);
  }
}

}  // namespace
}  // namespace kvn
