/*
 * Checks how the record of a page's last update check is read from JSON and written back. Reading
 * is lenient about absent keys, which take defaults, and about unknown status texts, but throws
 * DecodingError on a value of the wrong type. Writing is uniform, so a record that was read,
 * written and read again must equal the first reading.
 */
#include <gtest/gtest.h>

#include "KVNCore/Records/KVNDateFormat.hpp"
#include "KVNCore/Records/UpdateInfo.hpp"

namespace kvn {
namespace {

TEST(UpdateInfo, EmptyObjectReadsDefaultsAndWritesAllKeys) {
  const UpdateInfo read = UpdateInfo::fromJSON(JSON::object());
  EXPECT_EQ(read.lastChecked, UpdateInfo::distantPast);
  EXPECT_EQ(read.etag, std::nullopt);
  EXPECT_EQ(read.lastModified, std::nullopt);
  EXPECT_EQ(read.contentHash, std::nullopt);
  EXPECT_EQ(read.status, UpdateStatus::unchanged);
  EXPECT_FALSE(read.unread);

  const JSON written = read.toJSON();
  // Keys without a value are written too, as null, so the size is the same for every record.
  EXPECT_EQ(written.size(), 6u);
  EXPECT_TRUE(written["etag"].is_null());
  EXPECT_EQ(written["status"], "unchanged");
  EXPECT_EQ(written["unread"], false);
  // The distant past survives being written and read again.
  EXPECT_EQ(UpdateInfo::fromJSON(written), read);
}

// Any other text, and null, reads as unchanged instead of failing. The original text is not kept:
// "CHANGED" is written back as "unchanged".
TEST(UpdateInfo, StatusIsChangedOnlyForTheExactText) {
  struct Case {
    JSON status;
    UpdateStatus expected;
  };
  const Case cases[] = {
      {"changed", UpdateStatus::changed},   {"unchanged", UpdateStatus::unchanged},
      {"CHANGED", UpdateStatus::unchanged}, {"modified", UpdateStatus::unchanged},
      {nullptr, UpdateStatus::unchanged},   {"", UpdateStatus::unchanged}};
  for (const auto& c : cases) {
    const UpdateInfo read = UpdateInfo::fromJSON({{"status", c.status}});
    EXPECT_EQ(read.status, c.expected) << c.status.dump();
    EXPECT_EQ(read.toJSON()["status"], c.expected.rawValue());
  }
}

// One bad field fails the whole record. A date without a time is refused, and so is an array, even
// an empty one.
TEST(UpdateInfo, WrongTypesFailTheRecord) {
  const char* failing[] = {
      R"({"status": 1})",
      R"({"unread": "yes"})",
      R"({"etag": 5})",
      R"({"lastModified": true})",
      R"({"contentHash": {}})",
      R"({"lastChecked": 0})",
      R"({"lastChecked": "2026-01-01"})",
      R"([])",
  };
  for (const char* json : failing) {
    EXPECT_THROW(UpdateInfo::fromJSON(JSON::parse(json)), DecodingError) << json;
  }
}

TEST(UpdateInfo, StoredRecordRoundTrips) {
  const JSON stored = R"({"lastChecked": "2025-06-01T12:00:00Z", "etag": "W/\"abc\"",
      "lastModified": "Sun, 01 Jun 2025 11:00:00 GMT", "contentHash": "sha256:00ff",
      "status": "changed", "unread": true})"_json;
  const UpdateInfo read = UpdateInfo::fromJSON(stored);
  EXPECT_EQ(read.lastChecked, KVNDateFormat::date("2025-06-01T12:00:00Z"));
  EXPECT_EQ(read.status, UpdateStatus::changed);
  EXPECT_TRUE(read.unread);
  const JSON written = read.toJSON();
  EXPECT_EQ(written["etag"], stored["etag"]);
  EXPECT_EQ(written["lastModified"], stored["lastModified"]);
  EXPECT_EQ(written["contentHash"], stored["contentHash"]);
  EXPECT_EQ(UpdateInfo::fromJSON(written), read);
}

// The lookup itself is strict and returns nullopt for "Changed"; the fallback to unchanged belongs
// to reading the record.
TEST(UpdateStatus, RawValues) {
  EXPECT_EQ(UpdateStatus::fromRawValue("changed"), UpdateStatus::changed);
  EXPECT_EQ(UpdateStatus::fromRawValue("unchanged"), UpdateStatus::unchanged);
  EXPECT_EQ(UpdateStatus::fromRawValue("Changed"), std::nullopt);
}

}  // namespace
}  // namespace kvn
