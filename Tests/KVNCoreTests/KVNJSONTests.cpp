/*
 * Checks how stored JSON is merged with newly written JSON, and how dates are read and written.
 * The merge tests pass a stored document first and a known one second, then look at which stored
 * keys survive: objects merge key by key, while arrays pair their elements by a key or by
 * position. The date tests run text through reading and writing and compare at whole seconds,
 * since writing drops the fraction. The decoding tests check that a date the reader refuses
 * surfaces as an error carrying the offending text.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "KVNCore/Records/KVNDateFormat.hpp"
#include "KVNCore/Records/KVNJSON.hpp"
#include "KVNPlatform/Base/TimeZones.hpp"

namespace kvn {
namespace {

using KVNJSON::mergePreservingUnknownFields;

// With nothing stored, the known value must come back unchanged, including a nested null and an
// empty array, so neither may be taken for a missing key.
TEST(KVNJSONMerge, EmptyPreservedGivesKnown) {
  JSON known = {{"a", 1}, {"b", {{"c", nullptr}}}, {"captures", JSON::array()}};
  EXPECT_EQ(mergePreservingUnknownFields(JSON::object(), known), known);
}

// A key absent from the known side keeps its stored value, but a key present with null counts as
// known and overwrites "d". The same rule applies one level down: pcPath is replaced while
// futureNested stays.
TEST(KVNJSONMerge, UnknownKeysSurviveAndNullReplaces) {
  JSON preserved = R"({"future": 1, "title": "old", "description": "d",
                       "capture": {"pcPath": "a.png", "futureNested": [1, 2]}})"_json;
  JSON known = R"({"title": "new", "description": null, "capture": {"pcPath": "b.png"}})"_json;
  JSON merged = mergePreservingUnknownFields(preserved, known);
  EXPECT_EQ(merged["future"], 1);
  EXPECT_EQ(merged["title"], "new");
  EXPECT_TRUE(merged["description"].is_null());
  EXPECT_EQ(merged["capture"]["pcPath"], "b.png");
  EXPECT_EQ(merged["capture"]["futureNested"], JSON({1, 2}));
}

// The known side decides which elements exist and in what order. A is gone from it, so xa goes
// too; B moves to the front and still picks up xb; C has no stored partner and is taken as it is.
TEST(KVNJSONMerge, CapturesMatchByPathInKnownOrder) {
  JSON preserved = R"({"captures": [{"path": "A", "xa": 1}, {"path": "B", "xb": 2}]})"_json;
  JSON known = R"({"captures": [{"path": "B"}, {"path": "C"}]})"_json;
  JSON merged = mergePreservingUnknownFields(preserved, known);
  EXPECT_EQ(merged["captures"], R"([{"path": "B", "xb": 2}, {"path": "C"}])"_json);
}

// When path is null, the pairing falls back to capturedAt compared as text. The second pair
// differs by half a second in its spelling, so y is not carried over.
TEST(KVNJSONMerge, CapturesWithoutPathMatchByCapturedAtText) {
  JSON preserved = R"({"captures": [
      {"path": null, "capturedAt": "2026-01-01T00:00:00Z", "x": 1},
      {"path": null, "capturedAt": "2026-01-02T00:00:00.5Z", "y": 2}]})"_json;
  JSON known = R"({"captures": [
      {"path": null, "capturedAt": "2026-01-01T00:00:00Z"},
      {"path": null, "capturedAt": "2026-01-02T00:00:00Z"}]})"_json;
  JSON merged = mergePreservingUnknownFields(preserved, known);
  EXPECT_EQ(merged["captures"][0]["x"], 1);
  EXPECT_FALSE(merged["captures"][1].contains("y"));  // text differs: not matched
}

// Elements sharing a key are used up one at a time: the first known 1280 takes n 1, the second
// takes n 2, and the third finds none left and gains nothing.
TEST(KVNJSONMerge, VideosOfOneWidthPairInStoredOrder) {
  // Stored videos without a path text are keyed by width.
  JSON preserved = R"({"videos": [{"width": 1280, "n": 1}, {"width": 1280, "n": 2}]})"_json;
  JSON known = R"({"videos": [{"width": 1280}, {"width": 1280}, {"width": 1280}]})"_json;
  JSON merged = mergePreservingUnknownFields(preserved, known);
  EXPECT_EQ(merged["videos"], R"([{"width": 1280, "n": 1}, {"width": 1280, "n": 2},
                                  {"width": 1280}])"_json);
}

TEST(KVNJSONMerge, ReplacedVideoOfSameWidthDoesNotInheritOldKeys) {
  JSON preserved = R"({"videos": [{"path": "video-pc.mp4", "width": 1280, "old": 1},
                                  {"width": 390, "legacy": 2}]})"_json;
  JSON known = R"({"videos": [{"path": "video-pc@2.mp4", "width": 1280},
                              {"width": 390}]})"_json;
  JSON merged = mergePreservingUnknownFields(preserved, known);
  EXPECT_EQ(merged["videos"], R"([{"path": "video-pc@2.mp4", "width": 1280},
                                  {"width": 390, "legacy": 2}])"_json);
}

// A key must be text to pair elements. The stored tag with name 5 is dropped, and the capture
// loses z although capturedAt is 3 on both sides.
TEST(KVNJSONMerge, UnkeyedStoredElementsAreDropped) {
  JSON preserved = R"({"tags": [{"name": 5, "x": 1}, {"name": "a", "y": 2}],
                       "captures": [{"capturedAt": 3, "z": 1}]})"_json;
  JSON known = R"({"tags": [{"name": "a"}], "captures": [{"capturedAt": 3}]})"_json;
  JSON merged = mergePreservingUnknownFields(preserved, known);
  EXPECT_EQ(merged["tags"], R"([{"name": "a", "y": 2}])"_json);
  EXPECT_EQ(merged["captures"], R"([{"capturedAt": 3}])"_json);
}

// Index 0 holds two objects, which merge and keep k. At index 1 the number 7 replaces the stored
// object, and index 2 has no known counterpart, so the stored element disappears.
TEST(KVNJSONMerge, OtherArraysMergeByPosition) {
  JSON preserved = R"({"list": [{"a": 1, "k": 1}, {"b": 2}, {"c": 3}]})"_json;
  JSON known = R"({"list": [{"a": 9}, 7]})"_json;
  JSON merged = mergePreservingUnknownFields(preserved, known);
  EXPECT_EQ(merged["list"], R"([{"a": 9, "k": 1}, 7])"_json);
}

TEST(KVNJSONMerge, NestedArraysInsideElementsTakeTheKnownValue) {
  JSON preserved = R"({"list": [{"inner": [{"x": 1}]}]})"_json;
  JSON known = R"({"list": [{"inner": [{"y": 2}]}]})"_json;
  // The element merge is an object merge, which merges "inner" by position again.
  EXPECT_EQ(mergePreservingUnknownFields(preserved, known)["list"][0]["inner"],
            R"([{"x": 1, "y": 2}])"_json);
}

// One row of the reading table. For unreadable texts epochSeconds is a filler 0 that is not
// compared.
struct DateCase {
  const char* text;
  bool readable;
  long long epochSeconds;
};

TEST(KVNDateFormat, ReadsInternetDateTimeWithAndWithoutFraction) {
  // The first three rows name the same instant: 09:00 at +09:00 and 19:00 of the previous day at
  // -05:00 are both midnight UTC. The refused rows lack a time, a zone or fraction digits, or name
  // a day that February does not have.
  const DateCase cases[] = {
      {"2026-03-01T00:00:00Z", true, 1772323200},
      {"2026-03-01T09:00:00+09:00", true, 1772323200},
      {"2026-02-28T19:00:00-05:00", true, 1772323200},
      {"2026-03-01T00:00:00.750Z", true, 1772323200},
      {"2026-03-01", false, 0},
      {"2026-03-01T00:00:00", false, 0},
      {"not a date", false, 0},
      {"2026-02-30T00:00:00Z", false, 0},
      {"2026-03-01T00:00:00.Z", false, 0},
      {"", false, 0},
  };
  for (const auto& c : cases) {
    auto date = KVNDateFormat::date(c.text);
    EXPECT_EQ(date.has_value(), c.readable) << c.text;
    // The optional is dereferenced only when it holds a date; a disagreement about readability has
    // already been reported by the expectation above.
    if (date && c.readable) {
      // Flooring drops the .750, so that row can share its expected second with the others.
      EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(*date).time_since_epoch().count(),
                c.epochSeconds)
          << c.text;
    }
  }
}

TEST(KVNDateFormat, WritesWholeSecondsAndReadsBack) {
  auto date = *KVNDateFormat::date("2026-03-01T00:00:00.750Z");
  const std::string written = KVNDateFormat::string(date);
  EXPECT_EQ(written.find('.'), std::string::npos) << written;
  // An optional compared with a plain value is unequal when empty, so this also fails if the
  // written text cannot be read back.
  EXPECT_EQ(KVNDateFormat::date(written),
            std::chrono::floor<std::chrono::seconds>(date));
}

TEST(KVNJSONDates, UnreadableDateGivesThePartsMessage) {
  try {
    KVNJSON::decodeDate("2026-03-01", "captureWaitingAt");
    // FAIL records the failure and returns from the test, so the check after the handler runs only
    // when the first call threw.
    FAIL() << "expected a decoding error";
  } catch (const DecodingError& error) {
    EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(error.description(), "ISO 8601 日時として解釈できません: 2026-03-01");
  }
  EXPECT_THROW(KVNJSON::decodeDate(5, "x"), DecodingError);
}

}  // namespace
}  // namespace kvn

namespace kvn {
namespace {

TEST(KVNDateFormat, DistantDatesRoundTrip) {
  for (const char* text : {"0001-01-01T00:00:00Z", "9999-12-30T23:59:59Z"}) {
    auto date = KVNDateFormat::date(text);
    ASSERT_TRUE(date.has_value()) << text;
    // Both texts hold whole seconds, so the two optionals must match exactly, without flooring.
    EXPECT_EQ(KVNDateFormat::date(KVNDateFormat::string(*date)), date) << text;
  }
}

}  // namespace
}  // namespace kvn

namespace kvn {
namespace {

// Dates at the ends of the four-digit years, written in zones whose offsets would carry their
// local form past them: every date that reads is written in a form that reads back to the same
// second, and a date no form could carry is refused on reading.
TEST(KVNDateFormat, DatesAtTheEndsOfTheRangeRoundTripOrAreRefused) {
  struct Case {
    const char* text;
    bool readable;
  };
  // What counts is the UTC instant, not the written year. 23:59:59-00:01 lands at 00:00:59 in year
  // 10000 and is refused, while 00:00:00-23:59 lands at 23:59 on the same last day and is read. At
  // the other end, 23:59:00+23:59 is exactly the first second of year 0, and 00:00:00+00:01 falls
  // a minute before it.
  const Case cases[] = {
      {"9999-12-31T23:00:00Z", true},
      {"9999-12-31T23:59:59Z", true},
      {"9999-12-31T23:59:59.999Z", true},
      {"9999-12-31T00:00:00-23:59", true},
      {"9999-12-31T23:59:59+23:59", true},
      {"9999-12-31T23:59:59-00:01", false},
      {"9999-12-31T23:59:59-23:59", false},
      {"9999-12-31T23:59:60Z", false},
      {"0000-01-01T00:00:00Z", true},
      {"0001-01-01T00:00:00Z", true},
      {"0000-01-01T23:59:00+23:59", true},
      {"0000-01-01T12:00:00-23:59", true},
      {"0000-01-01T00:00:00+00:01", false},
      {"0000-01-01T00:00:00+23:59", false},
  };
  // The named zones use local mean time (an offset with seconds) near year 0; the fixed zones
  // "Etc/GMT+12" (UTC-12:00) and "Etc/GMT-14" (UTC+14:00) carry whole-minute offsets there.
  const char* zones[] = {"Asia/Tokyo", "America/Los_Angeles", "Pacific/Kiritimati", "UTC",
                         "Etc/GMT+12", "Etc/GMT-14"};
  for (const char* zoneName : zones) {
    const date::time_zone* zone = TimeZones::locate(zoneName);
    ASSERT_NE(zone, nullptr) << zoneName;
    for (const Case& c : cases) {
      // The assertions below do not name their case, so this trace adds the zone and text to a
      // failure message.
      SCOPED_TRACE(std::string(zoneName) + " " + c.text);
      const std::optional<Date> read = KVNDateFormat::date(c.text);
      ASSERT_EQ(read.has_value(), c.readable);
      if (!read) continue;
      const std::string written = KVNDateFormat::string(*read, zone);
      EXPECT_EQ(KVNDateFormat::date(written), std::chrono::floor<std::chrono::seconds>(*read))
          << written;
    }
  }
  // The example that once became year 10000: written in UTC instead.
  EXPECT_EQ(KVNDateFormat::string(*KVNDateFormat::date("9999-12-31T23:00:00Z"),
                                  TimeZones::locate("Asia/Tokyo")),
            "9999-12-31T23:00:00Z");
  // A date made in code beyond the range is written as the range's nearest end.
  const Date beyond = *KVNDateFormat::date("9999-12-31T23:59:59Z") + std::chrono::hours(48);
  // Here beyond is 10000-01-02T23:59:59Z, which has no four-digit form, so the result is clamped
  // to the last second instead of gaining a fifth digit.
  EXPECT_EQ(KVNDateFormat::string(beyond, nullptr), "9999-12-31T23:59:59Z");
}

// A refused date fails its record alone, as any unreadable date does.
TEST(KVNJSONDates, DateBeyondTheRangeFailsWithTheUnreadableDateMessage) {
  try {
    KVNJSON::decodeDate("9999-12-31T23:59:59-23:59", "createdAt");
    FAIL() << "expected a decoding error";
  } catch (const DecodingError& error) {
    // The text is well formed, but its instant is 23:58:59 UTC on the first day of year 10000. It
    // must yield the same error kind as malformed text.
    EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(error.description(),
              std::string(KVNJSON::kUnreadableDatePrefix) + "9999-12-31T23:59:59-23:59");
  }
}

}  // namespace
}  // namespace kvn
