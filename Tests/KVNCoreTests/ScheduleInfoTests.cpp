/*
 * Checks how ScheduleInfo is read from JSON, written back and changed in memory. The tests build
 * input from JSON literals or date lists, pass it through ScheduleInfo::fromJSON and compare the
 * result with a record or field value given by hand, or send it back through toJSON. One table
 * walks the size limits and the DecodingError that each bad input gives, coding path included. The
 * remaining tests cover the fallback time zone, the cap of 100 missed runs and the merge that
 * keeps unknown keys.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "KVNCore/Records/KVNDateFormat.hpp"
#include "KVNCore/Records/KVNJSON.hpp"
#include "KVNCore/Records/ScheduleInfo.hpp"
#include "KVNPlatform/Base/TimeZones.hpp"

namespace kvn {
namespace {

// An unreadable text is reported together with the text itself, and the test goes on with a
// default Date. EXPECT is used because gtest's ASSERT macros return without a value, which a
// function returning Date does not allow.
Date at(std::string_view isoText) {
  auto date = KVNDateFormat::date(isoText);
  EXPECT_TRUE(date) << isoText;
  return date.value_or(Date{});
}

// Dates one minute apart from a fixed start, whole seconds as stored.
std::vector<Date> minutesFrom(Date start, std::size_t count) {
  std::vector<Date> dates;
  // With a start of 00:00 and a count of 101 the last date is 01:40, since i runs from 0 to 100.
  // No two dates are equal, so a shifted range shows up in a comparison.
  for (std::size_t i = 0; i < count; ++i) dates.push_back(start + std::chrono::minutes(i));
  return dates;
}

// Starting from JSON::array() keeps an empty list an array; a default-made value would be null.
JSON encodedDates(const std::vector<Date>& dates) {
  JSON array = JSON::array();
  for (Date date : dates) array.push_back(KVNJSON::encodeDate(date));
  return array;
}

TEST(ScheduleInfo, OnlyRuleReadsWithDefaultsAndWritesAllKeys) {
  const ScheduleInfo info = ScheduleInfo::fromJSON(JSON{{"rule", "0 9 * * *"}});
  // The current zone is asked for again here, not written as a fixed name, because the default
  // depends on the machine that runs the test.
  EXPECT_EQ(info, (ScheduleInfo{.rule = "0 9 * * *",
                                .timezone = TimeZones::currentIdentifier(),
                                .nextRun = std::nullopt,
                                .lastRun = std::nullopt,
                                .catchUpPolicy = "latest-only",
                                .missedRuns = {},
                                .reminderDueAt = std::nullopt}));

  const JSON written = info.toJSON();
  // Seven keys means that the absent dates and the empty list are written too, not left out. The
  // contains checks below come before is_null so that a missing key cannot pass for a null one.
  EXPECT_EQ(written.size(), 7u);
  EXPECT_EQ(written["rule"], "0 9 * * *");
  EXPECT_EQ(written["timezone"], TimeZones::currentIdentifier());
  EXPECT_TRUE(written.contains("nextRun") && written["nextRun"].is_null());
  EXPECT_TRUE(written.contains("lastRun") && written["lastRun"].is_null());
  EXPECT_TRUE(written.contains("reminderDueAt") && written["reminderDueAt"].is_null());
  EXPECT_EQ(written["catchUpPolicy"], "latest-only");
  EXPECT_EQ(written["missedRuns"], JSON::array());

  // Explicit nulls read like missing keys.
  const JSON nulls = {{"rule", "0 9 * * *"},        {"timezone", nullptr},
                      {"nextRun", nullptr},          {"lastRun", nullptr},
                      {"catchUpPolicy", nullptr},    {"missedRuns", nullptr},
                      {"reminderDueAt", nullptr}};
  // rule is the one key given a real value here: a null rule is an error, as the table in
  // ReadingLimitsAndFailures shows.
  EXPECT_EQ(ScheduleInfo::fromJSON(nulls), info);
}

TEST(ScheduleInfo, RoundTripKeepsEveryField) {
  // The optional dates are set, catchUpPolicy differs from its default, and missedRuns holds one
  // date twice and out of order, so sorting or removing duplicates on the way would show.
  const ScheduleInfo info{.rule = "5 7 * * 0",
                          .timezone = "Europe/London",
                          .nextRun = at("2025-06-15T06:05:00Z"),
                          .lastRun = at("2025-06-08T08:00:00Z"),
                          // Another policy text is carried unchanged, an empty one too.
                          .catchUpPolicy = "",
                          .missedRuns = {at("2025-05-25T06:05:00Z"), at("2025-05-18T06:05:00Z"),
                                         at("2025-05-25T06:05:00Z")},
                          .reminderDueAt = at("2025-06-08T06:05:00Z")};
  const JSON written = info.toJSON();
  EXPECT_EQ(written["catchUpPolicy"], "");
  EXPECT_EQ(ScheduleInfo::fromJSON(written), info);
  // Stored dates with fractional seconds read too.
  JSON fractional = written;
  // Only nextRun is replaced, by a time 250 ms after the whole second, so cutting off or rounding
  // the fraction would fail the comparison.
  fractional["nextRun"] = "2025-06-15T06:05:00.250Z";
  EXPECT_EQ(ScheduleInfo::fromJSON(fractional).nextRun,
            at("2025-06-15T06:05:00Z") + std::chrono::milliseconds(250));
}

// Each limit is tried on both sides: 128 bytes read and 129 fail for rule and timezone, 100 missed
// runs read and 101 fail.
TEST(ScheduleInfo, ReadingLimitsAndFailures) {
  // The character takes three bytes in UTF-8, so 43 of them make 43 × 3 = 129 bytes. That is one
  // byte over the limit though far below 128 characters, which tells a byte count from a character
  // count.
  const std::string threeByteCharacter = "\u3042";
  std::string fortyThreeCharacters;
  for (int i = 0; i < 43; ++i) fortyThreeCharacters += threeByteCharacter;
  const std::vector<Date> dates = minutesFrom(at("2025-01-01T00:00:00Z"), 101);
  // Cut from the same list, so the accepted and the refused case differ by just the last date.
  const std::vector<Date> hundred(dates.begin(), dates.begin() + 100);

  struct Case {
    const char* name;
    JSON value;
    // Absent: the object reads.
    std::optional<DecodingError::Kind> kind;
    // Where the error arose, beginning with the path given to fromJSON. A list element adds its
    // index counted from zero, as in schedule.missedRuns[1].
    std::string codingPath;
    // An empty text is not compared, so for those failing rows only kind and path count.
    std::string description;
  };
  const Case cases[] = {
      {"rule of 128 bytes", {{"rule", std::string(128, 'x')}}, {}, "", ""},
      {"rule of 129 bytes",
       {{"rule", std::string(129, 'x')}},
       DecodingError::Kind::dataCorrupted,
       "schedule.rule",
       "schedule.rule is too long"},
      {"rule of 43 characters in 129 bytes",
       {{"rule", fortyThreeCharacters}},
       DecodingError::Kind::dataCorrupted,
       "schedule.rule",
       "schedule.rule is too long"},
      {"empty rule", {{"rule", ""}}, {}, "", ""},
      {"timezone of 128 bytes", {{"rule", "0 9 * * *"}, {"timezone", std::string(128, 'z')}}, {},
       "", ""},
      {"timezone of 129 bytes",
       {{"rule", "0 9 * * *"}, {"timezone", std::string(129, 'z')}},
       DecodingError::Kind::dataCorrupted,
       "schedule.timezone",
       "schedule.timezone is too long"},
      {"100 missed runs", {{"rule", "0 9 * * *"}, {"missedRuns", encodedDates(hundred)}}, {}, "",
       ""},
      {"101 missed runs",
       {{"rule", "0 9 * * *"}, {"missedRuns", encodedDates(dates)}},
       DecodingError::Kind::dataCorrupted,
       "schedule.missedRuns",
       "schedule.missedRuns exceeds limit"},
      // The rule is checked before the other keys.
      {"long rule and too many missed runs",
       {{"rule", std::string(129, 'x')}, {"missedRuns", encodedDates(dates)}},
       DecodingError::Kind::dataCorrupted,
       "schedule.rule",
       "schedule.rule is too long"},
      {"missing rule", {{"timezone", "UTC"}}, DecodingError::Kind::keyNotFound, "schedule.rule",
       ""},
      {"null rule", {{"rule", nullptr}}, DecodingError::Kind::valueNotFound, "schedule.rule", ""},
      {"rule that is a number", {{"rule", 5}}, DecodingError::Kind::typeMismatch, "schedule.rule",
       ""},
      {"timezone that is a number",
       {{"rule", "0 9 * * *"}, {"timezone", 9}},
       DecodingError::Kind::typeMismatch,
       "schedule.timezone",
       ""},
      {"missedRuns that is an object",
       {{"rule", "0 9 * * *"}, {"missedRuns", JSON::object()}},
       DecodingError::Kind::typeMismatch,
       "schedule.missedRuns",
       ""},
      {"unreadable date",
       {{"rule", "0 9 * * *"}, {"nextRun", "tomorrow"}},
       DecodingError::Kind::dataCorrupted,
       "schedule.nextRun",
       "ISO 8601 日時として解釈できません: tomorrow"},
      {"unreadable missed run",
       {{"rule", "0 9 * * *"}, {"missedRuns", {"2025-01-01T00:00:00Z", "soon"}}},
       DecodingError::Kind::dataCorrupted,
       "schedule.missedRuns[1]",
       "ISO 8601 日時として解釈できません: soon"},
      {"not an object", JSON::array(), DecodingError::Kind::typeMismatch, "schedule", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both outcomes end in a check: a read that returns must have no kind in its row, and a
    // DecodingError must have one. Another exception type leaves the loop and fails the test.
    try {
      ScheduleInfo::fromJSON(c.value, "schedule");
      EXPECT_FALSE(c.kind) << "read";
    } catch (const DecodingError& error) {
      // ASSERT, because *c.kind below needs a value.
      ASSERT_TRUE(c.kind) << error.what();
      EXPECT_EQ(error.kind(), *c.kind);
      EXPECT_EQ(error.codingPath(), c.codingPath);
      if (!c.description.empty()) {
        EXPECT_EQ(error.description(), c.description);
      }
    }
  }
}

TEST(ScheduleInfo, MissedRunsKeepStoredOrder) {
  // The outer dates are equal and the middle one is earlier, so neither sorting nor removing
  // duplicates would return this list.
  const std::vector<Date> stored = {at("2025-03-02T00:00:00Z"), at("2025-03-01T00:00:00Z"),
                                    at("2025-03-02T00:00:00Z")};
  const ScheduleInfo info =
      ScheduleInfo::fromJSON({{"rule", "0 9 * * *"}, {"missedRuns", encodedDates(stored)}});
  EXPECT_EQ(info.missedRuns, stored);
}

TEST(ScheduleInfo, UnknownZoneReadsUnchangedAndEvaluatesInTheCurrentZone) {
  const ScheduleInfo info =
      ScheduleInfo::fromJSON({{"rule", "0 9 * * *"}, {"timezone", "Mars/Olympus_Mons"}});
  EXPECT_EQ(info.timezone, "Mars/Olympus_Mons");
  // timezone keeps the stored text while timeZone() looks it up and falls back to the current zone
  // when the name is not found. Reading must not replace the name, or the next save would lose it.
  EXPECT_EQ(info.timeZone(), TimeZones::current());
  EXPECT_EQ(info.toJSON()["timezone"], "Mars/Olympus_Mons");

  ScheduleInfo known = info;
  known.timezone = "Asia/Tokyo";
  EXPECT_EQ(known.timeZone(), TimeZones::locate("Asia/Tokyo"));
}

TEST(ScheduleInfo, AppendMissedRunsKeepsTheNewestHundred) {
  // 99 stored and 3 added dates make 102, two over the limit, so the first two go: stored[2]
  // becomes the front, and 97 stored dates are followed by the 3 added.
  const std::vector<Date> stored = minutesFrom(at("2025-01-01T00:00:00Z"), 99);
  const std::vector<Date> added = minutesFrom(at("2026-01-01T00:00:00Z"), 3);
  ScheduleInfo info{.rule = "0 9 * * *", .timezone = "UTC", .missedRuns = stored};
  info.appendMissedRuns(added);
  ASSERT_EQ(info.missedRuns.size(), 100u);
  EXPECT_EQ(info.missedRuns.front(), stored[2]);
  EXPECT_EQ(std::vector<Date>(info.missedRuns.end() - 3, info.missedRuns.end()), added);
  EXPECT_EQ(std::vector<Date>(info.missedRuns.begin(), info.missedRuns.end() - 3),
            std::vector<Date>(stored.begin() + 2, stored.end()));

  // Neither sorted nor de-duplicated.
  ScheduleInfo unordered{.rule = "0 9 * * *", .timezone = "UTC"};
  unordered.appendMissedRuns({stored[5], stored[1], stored[5]});
  EXPECT_EQ(unordered.missedRuns, (std::vector<Date>{stored[5], stored[1], stored[5]}));

  // An empty list changes nothing, even above the limit.
  ScheduleInfo overfull{.rule = "0 9 * * *",
                        .timezone = "UTC",
                        .missedRuns = minutesFrom(at("2025-01-01T00:00:00Z"), 150)};
  // The field itself takes 150 entries; it is appendMissedRuns that trims.
  const ScheduleInfo before = overfull;
  overfull.appendMissedRuns({});
  EXPECT_EQ(overfull, before);
  // A non-empty one brings it back to the limit.
  overfull.appendMissedRuns({at("2027-01-01T00:00:00Z")});
  // 150 + 1 = 151 entries, so 51 are dropped, and the new date has to stay at the end.
  ASSERT_EQ(overfull.missedRuns.size(), 100u);
  EXPECT_EQ(overfull.missedRuns.back(), at("2027-01-01T00:00:00Z"));
}

TEST(ScheduleInfo, UnknownKeysInsideScheduleSurviveASave) {
  // ScheduleInfo has no field for futureSetting: fromJSON reads past it and toJSON does not write
  // it. It survives only if the merge goes into the schedule object and does not replace it whole.
  const JSON stored = {{"url", "https://example.com"},
                       {"schedule",
                        {{"rule", "0 9 * * *"},
                         {"timezone", "UTC"},
                         {"futureSetting", {{"nested", true}}},
                         {"missedRuns", JSON::array()}}}};
  ScheduleInfo info = ScheduleInfo::fromJSON(stored["schedule"], "schedule");
  // A known field is changed as well, so the last check shows the change arriving in the merged
  // object.
  info.reminderDueAt = at("2025-06-01T09:00:00Z");
  const JSON merged =
      KVNJSON::mergePreservingUnknownFields(stored, JSON{{"schedule", info.toJSON()}});
  EXPECT_EQ(merged["schedule"]["futureSetting"], (JSON{{"nested", true}}));
  EXPECT_EQ(ScheduleInfo::fromJSON(merged["schedule"]), info);
}

}  // namespace
}  // namespace kvn
