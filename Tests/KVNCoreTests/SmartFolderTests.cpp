#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "KVNCore/Records/ItemMetadata.hpp"
#include "KVNCore/Records/KVNDateFormat.hpp"
#include "KVNCore/Library/SmartFolder.hpp"
#include "KVNPlatform/Base/TimeZones.hpp"

namespace kvn {
namespace {

using std::chrono::seconds;

Date at(const char* text) {
  auto date = KVNDateFormat::date(text);
  EXPECT_TRUE(date) << text;
  return date.value_or(Date{});
}

const date::time_zone* zone(const char* name) {
  const auto* found = TimeZones::locate(name);
  EXPECT_NE(found, nullptr) << name;
  return found;
}

CaptureGeneration generation(CaptureStatus status, std::optional<std::string> path) {
  CaptureGeneration result;
  result.captureStatus = status;
  result.path = std::move(path);
  return result;
}

struct Fields {
  Date capturedAt{};
  CaptureStatus status = CaptureStatus::succeeded;
  std::vector<CaptureGeneration> captures{};
  std::optional<Date> waitingAt{};
  std::optional<ScheduleInfo> schedule{};
};

ItemMetadata item(Fields fields) {
  CaptureSummary summary;
  summary.capturedAt = fields.capturedAt;
  summary.captureStatus = fields.status;
  return ItemMetadata{.schemaVersion = ItemMetadata::currentSchemaVersion,
                      .id = "item",
                      .url = "https://example.com/",
                      .title = "Item",
                      .capture = summary,
                      .captures = std::move(fields.captures),
                      .schedule = std::move(fields.schedule),
                      .captureWaitingAt = fields.waitingAt};
}

ScheduleInfo schedule(std::optional<Date> due) {
  return ScheduleInfo{.rule = "0 9 * * *", .timezone = "Asia/Tokyo", .reminderDueAt = due};
}

TEST(SmartFolder, CasesRawValuesAndHashing) {
  std::vector<std::string> raw;
  for (const SmartFolder& folder : SmartFolder::allCases) {
    raw.emplace_back(folder.rawValue());
    EXPECT_EQ(folder.id(), folder.rawValue());
    EXPECT_EQ(SmartFolder::fromRawValue(folder.rawValue()), folder);
  }
  EXPECT_EQ(raw, (std::vector<std::string>{"recent", "all", "frequent", "captureWaiting",
                                           "reminderSet", "stale", "failed"}));
  for (const char* text : {"", "Recent", "capture-waiting", "all "}) {
    EXPECT_EQ(SmartFolder::fromRawValue(text), std::nullopt) << text;
  }
  std::unordered_map<SmartFolder, int> counts;
  for (const SmartFolder& folder : SmartFolder::allCases) counts[folder] += 1;
  counts[SmartFolder::stale] += 1;
  EXPECT_EQ(counts.size(), 7u);
  EXPECT_EQ(counts[SmartFolder::stale], 2);
  // A case cast from a number the enumeration does not name has no text, and nothing is read
  // beyond the table to find one.
  for (const int number : {7, 8, 23, -1}) {
    EXPECT_EQ(SmartFolder(static_cast<SmartFolder::Case>(number)).rawValue(), "") << number;
  }
}

TEST(SmartFolder, RecentAndStaleThresholdsAreCalendarMonths) {
  const auto* tokyo = zone("Asia/Tokyo");
  struct Case {
    const char* name;
    const char* now;
    const char* capturedAt;
    bool recent;
    bool stale;
  };
  const Case cases[] = {
      {"exactly three months", "2026-05-15T12:00:00+09:00", "2026-02-15T12:00:00+09:00", true,
       false},
      {"a second before three months", "2026-05-15T12:00:00+09:00", "2026-02-15T11:59:59+09:00",
       false, false},
      {"exactly twelve months", "2026-05-15T12:00:00+09:00", "2025-05-15T12:00:00+09:00", false,
       false},
      {"a second before twelve months", "2026-05-15T12:00:00+09:00", "2025-05-15T11:59:59+09:00",
       false, true},
      {"the 31st goes back to the last day of February", "2026-05-31T08:00:00+09:00",
       "2026-02-28T08:00:00+09:00", true, false},
      {"a second before the clamped date", "2026-05-31T08:00:00+09:00", "2026-02-28T07:59:59+09:00",
       false, false},
      {"a year before a leap day is the 28th", "2024-02-29T08:00:00+09:00",
       "2023-02-28T08:00:00+09:00", false, false},
      {"a second before it", "2024-02-29T08:00:00+09:00", "2023-02-28T07:59:59+09:00", false, true},
      {"captured in the future", "2026-05-15T12:00:00+09:00", "2027-01-01T00:00:00+09:00", true,
       false},
  };
  for (const auto& c : cases) {
    const ItemMetadata captured = item({.capturedAt = at(c.capturedAt)});
    EXPECT_EQ(SmartFolder::recent.contains(captured, at(c.now), tokyo), c.recent) << c.name;
    EXPECT_EQ(SmartFolder::stale.contains(captured, at(c.now), tokyo), c.stale) << c.name;
  }
}

TEST(SmartFolder, MonthsAreCountedInTheCalendarsZone) {
  // 2026-05-15 01:00 in Tokyo is still 14 May in New York; three months back lands on a
  // different instant in each zone, and New York crosses its daylight-saving change.
  const Date now = at("2026-05-15T01:00:00+09:00");
  EXPECT_EQ(SmartFolder::addingMonths(-3, now, zone("Asia/Tokyo")),
            at("2026-02-15T01:00:00+09:00"));
  EXPECT_EQ(SmartFolder::addingMonths(-3, now, zone("America/New_York")),
            at("2026-02-14T12:00:00-05:00"));
  // Fractions of a second are kept.
  EXPECT_EQ(SmartFolder::addingMonths(-12, now + std::chrono::milliseconds(250), zone("UTC")),
            at("2025-05-14T16:00:00Z") + std::chrono::milliseconds(250));
  // Dates a Date cannot hold are none, and the folders fall back as they must.
  EXPECT_EQ(SmartFolder::addingMonths(-12, Date::min(), zone("UTC")), std::nullopt);
  const ItemMetadata oldest = item({.capturedAt = Date::min()});
  EXPECT_TRUE(SmartFolder::recent.contains(oldest, Date::min(), zone("UTC")));
  EXPECT_FALSE(SmartFolder::stale.contains(oldest, Date::min(), zone("UTC")));
}

TEST(SmartFolder, MembershipOfEachFolder) {
  const auto* tokyo = zone("Asia/Tokyo");
  const Date now = at("2026-05-15T12:00:00+09:00");
  const Date recentDate = at("2026-05-01T00:00:00+09:00");
  using F = SmartFolder;
  struct Case {
    const char* name;
    ItemMetadata item;
    std::vector<SmartFolder> folders;
  };
  const Case cases[] = {
      {"one success",
       item({.capturedAt = recentDate,
             .captures = {generation(CaptureStatus::succeeded, "capture-pc.png")}}),
       {F::recent, F::all}},
      {"two generations, one failed",
       item({.capturedAt = recentDate,
             .captures = {generation(CaptureStatus::succeeded, "capture-pc.png"),
                          generation(CaptureStatus::failed, std::nullopt)}}),
       {F::recent, F::all}},
      {"two successes, one without image path",
       item({.capturedAt = recentDate,
             .captures = {generation(CaptureStatus::succeeded, "capture-pc.png"),
                          generation(CaptureStatus::succeeded, std::nullopt)}}),
       {F::recent, F::all, F::frequent}},
      {"waiting through a due reminder only",
       item({.capturedAt = recentDate, .schedule = schedule(now)}),
       {F::recent, F::all, F::captureWaiting, F::reminderSet}},
      {"schedule not due",
       item({.capturedAt = recentDate, .schedule = schedule(std::nullopt)}),
       {F::recent, F::all, F::reminderSet}},
      {"registered for later capture",
       item({.capturedAt = recentDate, .waitingAt = recentDate}),
       {F::recent, F::all, F::captureWaiting}},
      {"failed latest capture, older success",
       item({.capturedAt = recentDate,
             .status = CaptureStatus::failed,
             .captures = {generation(CaptureStatus::succeeded, "capture-pc.png"),
                          generation(CaptureStatus::failed, std::nullopt)}}),
       {F::recent, F::all, F::failed}},
      {"pending after older failures",
       item({.capturedAt = recentDate,
             .status = CaptureStatus::pending,
             .captures = {generation(CaptureStatus::failed, std::nullopt)}}),
       {F::recent, F::all}},
      {"unknown status is not failed",
       item({.capturedAt = recentDate, .status = CaptureStatus(std::string_view("aborted"))}),
       {F::recent, F::all}},
      {"old capture", item({.capturedAt = at("2024-01-01T00:00:00+09:00")}), {F::all, F::stale}},
      {"between stale and recent", item({.capturedAt = at("2025-11-01T00:00:00+09:00")}), {F::all}},
  };
  for (const auto& c : cases) {
    for (const SmartFolder& folder : SmartFolder::allCases) {
      const bool expected =
          std::find(c.folders.begin(), c.folders.end(), folder) != c.folders.end();
      EXPECT_EQ(folder.contains(c.item, now, tokyo), expected) << c.name << " / " << folder.id();
    }
  }
}

}  // namespace
}  // namespace kvn
