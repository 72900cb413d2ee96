#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "KVNCore/Library/CaptureWaitingDismissalPolicy.hpp"
#include "KVNCore/Library/CaptureWaitingOrder.hpp"
#include "KVNCore/Records/ItemMetadata.hpp"
#include "Support/LibraryItemFixtures.hpp"

namespace kvn {
namespace {

Date day(int n) { return Date(std::chrono::seconds(1'767'225'600) + std::chrono::days(n)); }

ScheduleInfo schedule(std::optional<Date> reminderDueAt) {
  return ScheduleInfo{.rule = "0 9 * * 1",
                      .timezone = "Asia/Tokyo",
                      .nextRun = day(40),
                      .lastRun = day(3),
                      .catchUpPolicy = "latest-only",
                      .missedRuns = {day(1), day(2)},
                      .reminderDueAt = reminderDueAt};
}

// An item captured at `capturedAt`, optionally waiting since `waitingAt` and with a schedule.
ItemMetadata item(std::string id, Date capturedAt, std::optional<Date> waitingAt = std::nullopt,
                  std::optional<ScheduleInfo> itemSchedule = std::nullopt) {
  return ItemMetadata{.schemaVersion = ItemMetadata::currentSchemaVersion,
                      .id = std::move(id),
                      .url = "https://example.com/",
                      .title = "Example",
                      .description = "A page",
                      .capture = CaptureSummary{.capturedAt = capturedAt},
                      .schedule = std::move(itemSchedule),
                      .captureWaitingAt = waitingAt};
}

using test::itemIDs;

TEST(CaptureWaitingOrder, WaitingDatePrefersRegistrationThenDueReminderThenCapture) {
  struct Case {
    const char* name;
    ItemMetadata item;
    Date expected;
  };
  const Case cases[] = {
      {"both set", item("a", day(0), day(5), schedule(day(2))), day(5)},
      {"due reminder only", item("a", day(0), std::nullopt, schedule(day(2))), day(2)},
      {"schedule not due", item("a", day(7), std::nullopt, schedule(std::nullopt)), day(7)},
      {"neither", item("a", day(9)), day(9)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CaptureWaitingOrder::waitingDate(c.item), c.expected) << c.name;
  }
}

TEST(CaptureWaitingOrder, OldestWaitFirstThenIdThenInputOrder) {
  std::vector<ItemMetadata> items = {
      item("b-late", day(0), day(9)),
      item("b-same", day(0), day(4)),
      item("a-same", day(0), day(4)),
      // Waiting through its schedule only, earlier than every registration.
      item("z-reminder", day(0), std::nullopt, schedule(day(1))),
      // Registered later than its reminder came due: the registration counts.
      item("c-both", day(0), day(6), schedule(day(0))),
      // Not waiting at all: its last capture date counts.
      item("y-captured", day(5)),
  };
  // Two records equal in date and id keep their input order; the title tells them apart.
  items.push_back(item("dup", day(0), day(3)));
  items.back().title = "first";
  items.push_back(item("dup", day(0), day(3)));
  items.back().title = "second";

  const auto ordered = CaptureWaitingOrder::ordered(items);
  EXPECT_EQ(itemIDs(ordered), (std::vector<std::string>{"z-reminder", "dup", "dup", "a-same", "b-same",
                                                    "y-captured", "c-both", "b-late"}));
  EXPECT_EQ(ordered[1].title, "first");
  EXPECT_EQ(ordered[2].title, "second");
  EXPECT_TRUE(CaptureWaitingOrder::ordered({}).empty());
}

TEST(CaptureWaitingOrder, IdsCompareCanonicallyThenByScalarValue) {
  // "e" + combining acute equals the precomposed letter, so the tie goes to input order; both
  // sort after "f" by scalar value (U+00E9 > U+0066), and "Z" sorts before "a".
  const std::vector<ItemMetadata> items = {
      item("\u00e9t\u00e9", day(0), day(1)), item("e\u0301t\u00e9", day(0), day(1)),
      item("f", day(0), day(1)), item("a", day(0), day(1)), item("Z", day(0), day(1))};
  EXPECT_EQ(itemIDs(CaptureWaitingOrder::ordered(items)),
            (std::vector<std::string>{"Z", "a", "f", "\u00e9t\u00e9", "e\u0301t\u00e9"}));
}

TEST(CaptureWaitingDismissalPolicy, ClearsBothWaitsAndKeepsTheRestOfTheSchedule) {
  struct Case {
    const char* name;
    ItemMetadata item;
  };
  const Case cases[] = {
      {"registered only", item("a", day(0), day(5))},
      {"due reminder only", item("a", day(0), std::nullopt, schedule(day(2)))},
      {"both", item("a", day(0), day(5), schedule(day(2)))},
  };
  for (const auto& c : cases) {
    const auto dismissed = CaptureWaitingDismissalPolicy::dismissingCurrentWait(c.item);
    ASSERT_TRUE(dismissed) << c.name;
    EXPECT_FALSE(dismissed->captureWaitingAt) << c.name;
    EXPECT_FALSE(dismissed->isCaptureWaiting()) << c.name;
    // Everything else is as it was: the schedule apart from its due date, and the record.
    ItemMetadata expected = c.item;
    expected.captureWaitingAt = std::nullopt;
    if (expected.schedule) expected.schedule->reminderDueAt = std::nullopt;
    EXPECT_EQ(dismissed->toJSON(), expected.toJSON()) << c.name;
    EXPECT_EQ(dismissed->schedule.has_value(), c.item.schedule.has_value()) << c.name;
  }
}

TEST(CaptureWaitingDismissalPolicy, NothingToClearGivesNone) {
  EXPECT_FALSE(CaptureWaitingDismissalPolicy::dismissingCurrentWait(item("a", day(0))));
  EXPECT_FALSE(CaptureWaitingDismissalPolicy::dismissingCurrentWait(
      item("a", day(0), std::nullopt, schedule(std::nullopt))));
}

}  // namespace
}  // namespace kvn
