#include <gtest/gtest.h>

#include <cstdlib>

#include "KVNCore/Records/KVNDateFormat.hpp"
#include "KVNCore/Records/KVNJSON.hpp"

namespace kvn {
namespace {

using KVNJSON::mergePreservingUnknownFields;

TEST(KVNJSONMerge, EmptyPreservedGivesKnown) {
  JSON known = {{"a", 1}, {"b", {{"c", nullptr}}}, {"captures", JSON::array()}};
  EXPECT_EQ(mergePreservingUnknownFields(JSON::object(), known), known);
}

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

TEST(KVNJSONMerge, CapturesMatchByPathInKnownOrder) {
  JSON preserved = R"({"captures": [{"path": "A", "xa": 1}, {"path": "B", "xb": 2}]})"_json;
  JSON known = R"({"captures": [{"path": "B"}, {"path": "C"}]})"_json;
  JSON merged = mergePreservingUnknownFields(preserved, known);
  EXPECT_EQ(merged["captures"], R"([{"path": "B", "xb": 2}, {"path": "C"}])"_json);
}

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

TEST(KVNJSONMerge, UnkeyedStoredElementsAreDropped) {
  JSON preserved = R"({"tags": [{"name": 5, "x": 1}, {"name": "a", "y": 2}],
                       "captures": [{"capturedAt": 3, "z": 1}]})"_json;
  JSON known = R"({"tags": [{"name": "a"}], "captures": [{"capturedAt": 3}]})"_json;
  JSON merged = mergePreservingUnknownFields(preserved, known);
  EXPECT_EQ(merged["tags"], R"([{"name": "a", "y": 2}])"_json);
  EXPECT_EQ(merged["captures"], R"([{"capturedAt": 3}])"_json);
}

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

struct DateCase {
  const char* text;
  bool readable;
  long long epochSeconds;
};

TEST(KVNDateFormat, ReadsInternetDateTimeWithAndWithoutFraction) {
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
    if (date && c.readable) {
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
  EXPECT_EQ(KVNDateFormat::date(written),
            std::chrono::floor<std::chrono::seconds>(date));
}

TEST(KVNJSONDates, UnreadableDateGivesThePartsMessage) {
  try {
    KVNJSON::decodeDate("2026-03-01", "captureWaitingAt");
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
    EXPECT_EQ(KVNDateFormat::date(KVNDateFormat::string(*date)), date) << text;
  }
}

}  // namespace
}  // namespace kvn
