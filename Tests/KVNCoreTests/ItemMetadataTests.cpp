/*
 * Checks how an item record is read from JSON, answers questions about its captures, and is
 * written back without losing what a newer version added. The small builders make the JSON or the
 * record, and each table changes one field of a minimal item. Required fields fail the whole item
 * when they cannot be read, while update and schedule merely become absent. The last test takes a
 * fixture through fromJSON, two edits, toJSON and the merge, then compares the result with the
 * original file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "Support/SourcePaths.hpp"
#include "KVNCore/Records/DecodingError.hpp"
#include "KVNCore/Records/ItemMetadata.hpp"
#include "KVNCore/Records/KVNDateFormat.hpp"
#include "KVNCore/Records/KVNJSON.hpp"

namespace kvn {
namespace {

const Date kCapturedAt = Date(std::chrono::seconds(1'767'225'600));  // 2026-01-01T00:00:00Z

// Expected dates go through the same formatter as saved ones, because the text depends on the
// machine's time zone.
std::string stored(Date date) { return KVNDateFormat::string(date); }

JSON summaryJSON() {
  return JSON{{"captureStatus", "succeeded"}, {"truncated", false},
              {"capturedAt", stored(kCapturedAt)}};
}

// A missing path is written as null and the key is kept.
JSON generationJSON(const char* status, std::optional<std::string> path) {
  return JSON{{"captureStatus", status},
              {"capturedAt", stored(kCapturedAt)},
              {"path", path ? JSON(*path) : JSON(nullptr)}};
}

// The smallest item a file may hold: no schemaVersion, no tags, no optional fields.
JSON minimalItem() {
  // The braces around the single generation make an array with one element, since captures has to
  // be a list.
  return JSON{{"id", "example-com"},
              {"url", "https://example.com"},
              {"title", "Example"},
              {"capture", summaryJSON()},
              {"captures", {generationJSON("succeeded", "capture-pc.png")}}};
}

// Fields not named here keep their defaults. The summary's date is always kCapturedAt, whatever
// the captures hold.
ItemMetadata makeItem(std::vector<CaptureGeneration> captures,
                      std::optional<ScheduleInfo> schedule = std::nullopt,
                      std::optional<Date> captureWaitingAt = std::nullopt) {
  return ItemMetadata{.schemaVersion = ItemMetadata::currentSchemaVersion,
                      .id = "example-com",
                      .url = "https://example.com",
                      .title = "Example",
                      .capture = CaptureSummary{.capturedAt = kCapturedAt},
                      .captures = std::move(captures),
                      .schedule = std::move(schedule),
                      .captureWaitingAt = captureWaitingAt};
}

// The capture date stays at its default; a test that depends on it sets it afterwards.
CaptureGeneration generation(CaptureStatus status, std::optional<std::string> path) {
  CaptureGeneration result;
  result.captureStatus = status;
  result.path = std::move(path);
  return result;
}

TEST(ItemMetadata, FreshItemWrites16KeysAndNoPreservedObject) {
  const ItemMetadata item = makeItem({});
  // An item that was not read from a file has nothing to preserve.
  EXPECT_EQ(item.preservedJSON, JSON::object());
  const JSON encoded = item.toJSON();
  const std::vector<std::string> keys = {
      "schemaVersion", "id",      "url",      "title",   "description", "ogImage",
      "favicon",       "color",   "ogp",      "capture", "captures",    "tags",
      "content",       "update",  "schedule", "captureWaitingAt"};
  // The equal count together with the lookups below proves that these keys are present and no
  // others. Absent values are written as null and not left out, which lets a cleared field replace
  // its old value when the item is merged into its file.
  ASSERT_EQ(encoded.size(), keys.size());
  for (const auto& key : keys) EXPECT_TRUE(encoded.contains(key)) << key;
  EXPECT_EQ(encoded["schemaVersion"], 1);
  EXPECT_EQ(encoded["captures"], JSON::array());
  EXPECT_EQ(encoded["tags"], JSON::array());
  for (const char* key : {"description", "ogp", "update", "schedule", "captureWaitingAt"}) {
    EXPECT_TRUE(encoded[key].is_null()) << key;
  }
}

TEST(ItemMetadata, DefaultsForSchemaVersionAndTags) {
  for (const JSON& absent : {JSON(), JSON(nullptr)}) {
    JSON object = minimalItem();
    if (absent.is_null()) {
      object["schemaVersion"] = nullptr;
      object["tags"] = nullptr;
    }
    const ItemMetadata item = ItemMetadata::fromJSON(object);
    // A null version reads as 1 and null tags as an empty list, and they are written back as those
    // values and not as null.
    EXPECT_EQ(item.schemaVersion, 1);
    EXPECT_TRUE(item.tags.empty());
    EXPECT_EQ(item.preservedJSON, JSON::object());
    const JSON encoded = item.toJSON();
    EXPECT_EQ(encoded["schemaVersion"], 1);
    EXPECT_EQ(encoded["tags"], JSON::array());
  }
  // The record keeps any version it reads; the store decides which ones it loads.
  JSON newer = minimalItem();
  newer["schemaVersion"] = 7;
  EXPECT_EQ(ItemMetadata::fromJSON(newer).toJSON()["schemaVersion"], 7);
}

TEST(ItemMetadata, StrictFieldsFailTheItem) {
  struct Case {
    const char* name;
    const char* key;
    std::optional<JSON> value;  // None removes the key.
  };
  // One bad element is enough to lose the item: the second generation in the captures row has a
  // status but no date, and the readable one before it does not help. Dropping the bad element
  // instead would silently delete a capture at the next save.
  const Case cases[] = {
      {"captures missing", "captures", std::nullopt},
      {"captures null", "captures", JSON(nullptr)},
      {"capture missing", "capture", std::nullopt},
      {"id missing", "id", std::nullopt},
      {"title a number", "title", JSON(3)},
      {"schemaVersion a string", "schemaVersion", JSON("1")},
      {"tags an object", "tags", JSON::object()},
      {"tag without origin", "tags", JSON::array({{{"name", "news"}}})},
      {"description a number", "description", JSON(1)},
      {"captureWaitingAt not a date", "captureWaitingAt", JSON("tomorrow")},
      {"one unreadable generation", "captures",
       JSON::array({generationJSON("succeeded", "a.png"), JSON{{"captureStatus", "failed"}}})},
      {"content with a numeric body", "content", JSON{{"bodyText", 5}}},
  };
  for (const auto& c : cases) {
    // Every round starts from a fresh readable item, so the one changed key is the only cause of
    // the exception.
    JSON object = minimalItem();
    if (c.value) {
      object[c.key] = *c.value;
    } else {
      object.erase(c.key);
    }
    EXPECT_THROW(ItemMetadata::fromJSON(object), DecodingError) << c.name;
  }
}

TEST(ItemMetadata, UnreadableUpdateAndScheduleBecomeAbsent) {
  struct Case {
    const char* name;
    const char* key;
    JSON value;
  };
  // Rule and timezone are fine in the third row, so the 101 missed runs alone make that schedule
  // unreadable. One wrong value inside an object discards the whole object, not just that field.
  const Case cases[] = {
      {"schedule as a string", "schedule", "weekly"},
      {"schedule with a numeric rule", "schedule", JSON{{"rule", 5}}},
      {"schedule with too many missed runs", "schedule",
       JSON{{"rule", "0 9 * * *"},
            {"timezone", "Asia/Tokyo"},
            {"missedRuns", std::vector<std::string>(101, stored(kCapturedAt))}}},
      {"update as an array", "update", JSON::array()},
      {"update with a numeric status", "update", JSON{{"status", 1}}},
      {"update with a bad date", "update", JSON{{"lastChecked", "soon"}}},
  };
  for (const auto& c : cases) {
    JSON object = minimalItem();
    object[c.key] = c.value;
    const ItemMetadata item = ItemMetadata::fromJSON(object);
    // The minimal item has neither field, so both must be absent in each round, whichever of them
    // was spoiled. Reading must not throw either, or the rest of the item would be lost with it.
    EXPECT_FALSE(item.schedule) << c.name;
    EXPECT_FALSE(item.update) << c.name;
    EXPECT_TRUE(item.toJSON()[c.key].is_null()) << c.name;
  }

  // The counterpart to the rows above: an empty update and a schedule with only a rule and a
  // timezone are readable, so missing optional parts are not what made those fail.
  JSON readable = minimalItem();
  readable["update"] = JSON::object();
  readable["schedule"] = {{"rule", "0 9 * * *"}, {"timezone", "Asia/Tokyo"}};
  const ItemMetadata item = ItemMetadata::fromJSON(readable);
  EXPECT_TRUE(item.update);
  EXPECT_TRUE(item.schedule);
}

TEST(ItemMetadata, LatestSuccessfulGenerationFollowsListOrder) {
  const ItemMetadata item = makeItem({generation(CaptureStatus::succeeded, "A"),
                                      generation(CaptureStatus::failed, "F"),
                                      generation(CaptureStatus::succeeded, std::nullopt)});
  ASSERT_TRUE(item.latestSuccessfulGeneration());
  EXPECT_EQ(item.latestSuccessfulGeneration()->path, "A");
  // The two questions differ on purpose in this list: a success without a path is counted, but it
  // cannot be the latest generation, so "A" is returned although it stands first.
  EXPECT_EQ(item.successfulCaptureCount(), 2);

  // The later element wins even when its capture date is earlier.
  auto older = generation(CaptureStatus::succeeded, "B");
  older.capturedAt = kCapturedAt - std::chrono::hours(24);
  auto newer = generation(CaptureStatus::succeeded, "C");
  newer.capturedAt = kCapturedAt;
  // The list is { newer, older }, so "B" comes last and wins with a date 24 hours before that of
  // "C". Whoever adds a capture therefore has to append it.
  EXPECT_EQ(makeItem({newer, older}).latestSuccessfulGeneration()->path, "B");

  // A status text the program does not know, such as "queued", is not a success, even with a path.
  const ItemMetadata none = makeItem({generation(CaptureStatus::failed, "F"),
                                      generation(CaptureStatus("queued"), "Q")});
  EXPECT_FALSE(none.latestSuccessfulGeneration());
  EXPECT_EQ(none.successfulCaptureCount(), 0);
}

TEST(ItemMetadata, CaptureWaitingFromMarkOrDueReminder) {
  ScheduleInfo notDue;
  notDue.rule = "0 9 * * *";
  notDue.timezone = "Asia/Tokyo";
  ScheduleInfo due = notDue;
  due.reminderDueAt = kCapturedAt;
  struct Case {
    const char* name;
    std::optional<ScheduleInfo> schedule;
    std::optional<Date> captureWaitingAt;
    bool waiting;
  };
  // Either sign is enough. A schedule alone says nothing until its reminder date is set, which is
  // all that separates due from notDue.
  const Case cases[] = {
      {"neither", std::nullopt, std::nullopt, false},
      {"schedule without due reminder", notDue, std::nullopt, false},
      {"due reminder only", due, std::nullopt, true},
      {"waiting mark only", std::nullopt, kCapturedAt, true},
      {"both", due, kCapturedAt, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(makeItem({}, c.schedule, c.captureWaitingAt).isCaptureWaiting(), c.waiting)
        << c.name;
  }
  // The captures are empty here, so the date can only come from the capture summary.
  EXPECT_EQ(makeItem({}).capturedAt(), kCapturedAt);
}

// ---- A file written by a newer version survives a read, an edit and a save ----

JSON readFixture(const std::string& name) {
  std::ifstream file(kvn::test::fixturesDirectory().string() + "/records/" + name);
  // A failed open is reported with the file name; the parse of that stream then throws and ends
  // the test.
  EXPECT_TRUE(file) << name;
  return JSON::parse(file);
}

// Turns each patch operation into text and sorts the texts, so two patches compare equal whatever
// order their operations come in.
std::vector<std::string> sortedOperations(const JSON& patch) {
  std::vector<std::string> operations;
  for (const auto& operation : patch) operations.push_back(operation.dump());
  std::sort(operations.begin(), operations.end());
  return operations;
}

TEST(ItemMetadataNewerVersion, SaveKeepsEverythingButTheEdits) {
  const JSON file = readFixture("metadata-newer-version.json");
  ItemMetadata item = ItemMetadata::fromJSON(file);
  // fromJSON leaves preservedJSON empty, as an earlier test shows, so whoever loads a file has to
  // attach it. Without this line the merge would have no unknown keys to keep.
  item.preservedJSON = file;

  // Unknown statuses keep their raw text. The fixture's schedule cannot be read and so is absent
  // from the item, which is why the expected patch below has null written over it.
  EXPECT_TRUE(item.capture.captureStatus.isUnknown());
  EXPECT_EQ(item.captures.at(1).captureStatus.rawValue(), "queued");
  EXPECT_FALSE(item.schedule);
  ASSERT_TRUE(item.update);

  // These are the only two edits: one tag appended and one field cleared.
  item.tags.push_back(ItemTag{.name = "保存版", .origin = TagOrigin::manual});
  item.description.reset();
  const JSON merged = KVNJSON::mergePreservingUnknownFields(item.preservedJSON, item.toJSON());

  // Every date is written again in the stored form: whole seconds, in the machine's zone, so
  // each fractional date of the fixture shows up as a replaced text. The second generation has
  // no path and so is matched by its date text, which changes; it is replaced by its encoding,
  // which is why the fixture gives it no unknown keys: they would not survive.
  const char* datePointers[] = {
      "/capture/capturedAt",       "/captures/0/scheduledFor",
      "/captures/0/capturedAt",    "/captures/0/videos/0/recordedAt",
      "/captures/1/capturedAt",    "/update/lastChecked",
      "/captureWaitingAt",
  };
  // "/tags/-" is the JSON Patch way to append to an array, so the tags already there must stay
  // untouched. Each rewritten date adds one more operation to this list in the loop below.
  std::vector<JSON> expected = {
      {{"op", "add"}, {"path", "/tags/-"}, {"value", {{"name", "保存版"}, {"origin", "manual"}}}},
      {{"op", "replace"}, {"path", "/description"}, {"value", nullptr}},
      {{"op", "replace"}, {"path", "/schedule"}, {"value", nullptr}},
  };
  int rewrittenDates = 0;
  for (const char* pointer : datePointers) {
    const auto& text = file.at(JSON::json_pointer(pointer)).get_ref<const std::string&>();
    // A date without a fraction might be written back unchanged, and the replacement expected for
    // it would then not appear in the patch.
    ASSERT_NE(text.find('.'), std::string::npos) << pointer << " is fractional in the fixture";
    // The expected text is computed and not spelled out, because it depends on the time zone of
    // the machine running the test.
    const std::string rewritten = KVNDateFormat::string(*KVNDateFormat::date(text));
    EXPECT_EQ(rewritten.find('.'), std::string::npos) << pointer;
    EXPECT_EQ(merged.at(JSON::json_pointer(pointer)), rewritten) << pointer;
    expected.push_back({{"op", "replace"}, {"path", pointer}, {"value", rewritten}});
    ++rewrittenDates;
  }
  EXPECT_EQ(rewrittenDates, 7);
  // Three operations from the list above and seven dates make ten, and the patch may hold nothing
  // else. A lost unknown key would show up here as a removal. The lists that follow name single
  // places, so a failure is easier to find.
  EXPECT_EQ(sortedOperations(JSON::diff(file, merged)), sortedOperations(JSON(expected)));

  // Unknown keys at every depth.
  const char* unknownKeys[] = {
      "/collections",
      "/syncState/revision",
      "/ogp/ogLocale",
      "/capture/thumbAppearance",
      "/captures/0/colorProfile",
      "/captures/0/captureEngine/build",
      "/captures/0/variants/sp/colorSpace",
      "/captures/0/variants/wide/path",
      "/captures/0/adjustments/source",
      "/captures/0/content/language",
      "/captures/0/ogp/ogSiteName",
      "/captures/0/videos/0/codec",
      "/captures/0/videos/0/chapters",
      "/tags/0/color",
      "/tags/1/confidence",
      "/content/language",
      "/update/checkedBy",
  };
  for (const char* pointer : unknownKeys) {
    EXPECT_EQ(merged.at(JSON::json_pointer(pointer)), file.at(JSON::json_pointer(pointer)))
        << pointer;
  }
  // Unknown values of the open enumerations.
  const std::pair<const char*, const char*> unknownValues[] = {
      {"/capture/captureStatus", "queued"},
      {"/captures/1/captureStatus", "queued"},
      {"/captures/1/format", "avif"},
      {"/captures/1/failureReason", "dns-error"},
      {"/captures/0/variants/sp/format", "avif"},
      {"/captures/0/content/extractedBy", "readability"},
      {"/tags/1/origin", "ai-suggested"},
  };
  for (const auto& [pointer, value] : unknownValues) {
    EXPECT_EQ(merged.at(JSON::json_pointer(pointer)), value) << pointer;
  }

  // The saved file reads again as the edited item.
  const ItemMetadata reread = ItemMetadata::fromJSON(merged);
  EXPECT_EQ(reread.tags, item.tags);
  EXPECT_FALSE(reread.description);
  // Comparing the encodings puts the dates of both sides into whole seconds; the first item was
  // read from fractional ones.
  EXPECT_EQ(reread.toJSON(), item.toJSON());
}

}  // namespace
}  // namespace kvn
