/*
 * Checks how text-backed enumerations and the records that hold them pass through JSON. A text
 * that matches a named case reads as that case; other text is kept as an unknown value and written
 * back as it was, so saving a record does not lose it. JSON of the wrong type is a decoding error
 * instead. The later tests apply the same rules to page metadata, content metadata and tags, and
 * to the filter that keeps tags not made by a rule.
 */
#include <gtest/gtest.h>

#include "KVNCore/Records/CaptureFormat.hpp"
#include "KVNCore/Records/CaptureStatus.hpp"
#include "KVNCore/Records/ContentExtractor.hpp"
#include "KVNCore/Records/ContentMetadata.hpp"
#include "KVNCore/Records/FailureReason.hpp"
#include "KVNCore/Records/ItemTag.hpp"
#include "KVNCore/Library/ManualTagPolicy.hpp"
#include "KVNCore/Records/OGPMetadata.hpp"
#include "KVNCore/Records/TagOrigin.hpp"

namespace kvn {
namespace {

TEST(OpenEnumeration, NamedRawTextsReadAsTheirCases) {
  EXPECT_EQ(CaptureStatus("pending"), CaptureStatus::pending);
  EXPECT_EQ(CaptureStatus("succeeded"), CaptureStatus::succeeded);
  EXPECT_EQ(CaptureStatus("failed"), CaptureStatus::failed);
  EXPECT_EQ(FailureReason("timeout"), FailureReason::timeout);
  EXPECT_EQ(FailureReason("http-error"), FailureReason::httpError);
  EXPECT_EQ(FailureReason("render-error"), FailureReason::renderError);
  EXPECT_EQ(CaptureFormat("png"), CaptureFormat::png);
  EXPECT_EQ(TagOrigin("auto-rule"), TagOrigin::autoRule);
  EXPECT_EQ(TagOrigin("manual"), TagOrigin::manual);
  EXPECT_EQ(ContentExtractor("dom"), ContentExtractor::dom);
  // The case name and the stored text differ here: httpError is written with a hyphen, so the raw
  // text is what stored records depend on.
  EXPECT_EQ(FailureReason::httpError.rawValue(), "http-error");
  EXPECT_EQ(TagOrigin::autoRule.toJSON(), JSON("auto-rule"));
}

// Matching is exact. A change of letter case or a space at either end is not corrected, because a
// corrected text could not be written back as it was read.
TEST(OpenEnumeration, NearMissesAreUnknownAndWrittenBackExactly) {
  struct Case {
    std::string text;
  };
  const Case cases[] = {{"Succeeded"}, {"SUCCEEDED"}, {" succeeded"}, {"succeeded "},
                        {""},          {"queued"},    {"成功"}};
  for (const auto& c : cases) {
    // Adds the text to any failure message, since the checks below do not name the row.
    SCOPED_TRACE(c.text);
    const CaptureStatus status = CaptureStatus::fromJSON(JSON(c.text));
    EXPECT_TRUE(status.isUnknown());
    EXPECT_EQ(status.caseValue(), CaptureStatus::Case::unknown);
    EXPECT_NE(status, CaptureStatus::succeeded);
    EXPECT_EQ(status.rawValue(), c.text);
    EXPECT_EQ(status.toJSON(), JSON(c.text));
  }
}

// Two unknown values are equal when their texts are canonically equivalent, even if the bytes
// differ.
TEST(OpenEnumeration, UnknownValuesCompareByTextUpToCanonicalEquivalence) {
  EXPECT_EQ(FailureReason(""), FailureReason(""));
  EXPECT_EQ(FailureReason("dns-error"), FailureReason("dns-error"));
  EXPECT_NE(FailureReason("dns-error"), FailureReason("tls-error"));
  // "é" composed (U+00E9) and decomposed (e + U+0301) are the same text.
  const FailureReason composed("caf\u00e9");
  const FailureReason decomposed("cafe\u0301");
  // Equal values can therefore still be written as different bytes, so equality does not prove
  // that two stored forms are identical.
  EXPECT_EQ(composed, decomposed);
  // Each is still written back with its own bytes.
  EXPECT_EQ(decomposed.toJSON(), JSON("cafe\u0301"));
  // An unknown value holding a case's text cannot be made from text, and never equals a case.
  EXPECT_FALSE(FailureReason("timeout").isUnknown());
  // Built from the case alone, with no text to compare, an unknown value must still differ from a
  // named one.
  EXPECT_NE(FailureReason(FailureReason::Case::unknown), FailureReason::timeout);
}

TEST(OpenEnumeration, UnknownStoredValueSurvivesReadAndSave) {
  const JSON stored = JSON("quota-exceeded");
  EXPECT_EQ(FailureReason::fromJSON(stored).toJSON(), stored);
}

TEST(OpenEnumeration, NonStringJSONIsATypeMismatchAtItsPath) {
  // Null is refused here too. Where a record lets a field be null, as OGPMetadata does, the record
  // has to handle that itself.
  const JSON values[] = {JSON(1), JSON(true), JSON::object(), JSON::array(), JSON(nullptr)};
  for (const auto& value : values) {
    SCOPED_TRACE(value.dump());
    try {
      // The caller supplies the path and the error must carry it unchanged, so that a failure deep
      // in a record can be located.
      CaptureStatus::fromJSON(value, "captures[0].captureStatus");
      // FAIL returns from the test, so the first value that decodes by mistake ends the loop.
      FAIL() << "decoded";
    } catch (const DecodingError& error) {
      EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch);
      EXPECT_EQ(error.codingPath(), "captures[0].captureStatus");
    }
  }
}

TEST(OGPMetadata, EmptinessAndNullsForAbsentFields) {
  const OGPMetadata empty;
  EXPECT_TRUE(empty.isEmpty());
  const JSON json = empty.toJSON();
  // All nine keys are written even when nothing is set, with null standing for an absent field.
  EXPECT_EQ(json.size(), 9u);
  for (const auto& [key, value] : json.items()) EXPECT_TRUE(value.is_null()) << key;

  OGPMetadata titled;
  // isEmpty asks whether a field is set, not what it holds, so a single assigned field is enough.
  titled.ogTitle = "";
  EXPECT_FALSE(titled.isEmpty());
  OGPMetadata imageOnly;
  imageOnly.twitterImage = "https://example.com/a.png";
  EXPECT_FALSE(imageOnly.isEmpty());
}

TEST(OGPMetadata, RoundTripsEveryField) {
  // The values are given in the order the fields are declared and are all different, so two
  // swapped fields would show.
  const OGPMetadata full{"t", "d", "i", "website", "u", "summary", "tt", "td", "ti"};
  const JSON json = full.toJSON();
  // A round trip alone would miss two keys swapped in both reading and writing; looking up keys by
  // name catches that. The fifth value belongs to ogUrl and the eighth to twitterDescription.
  EXPECT_EQ(json["ogUrl"], "u");
  EXPECT_EQ(json["twitterDescription"], "td");
  EXPECT_EQ(OGPMetadata::fromJSON(json), full);
}

TEST(OGPMetadata, DecodingAcceptsMissingAndNullButNotOtherTypes) {
  EXPECT_TRUE(OGPMetadata::fromJSON(JSON::object()).isEmpty());
  // One object covers three rules: null reads as absent, a string is kept, and an unfamiliar key
  // is ignored whatever its type.
  const OGPMetadata read =
      OGPMetadata::fromJSON(R"({"ogTitle": null, "ogType": "article", "future": 3})"_json);
  EXPECT_EQ(read.ogTitle, std::nullopt);
  EXPECT_EQ(read.ogType, "article");
  // A number is not converted to text, and an array is not taken for an empty object.
  EXPECT_THROW(OGPMetadata::fromJSON(R"({"ogTitle": 5})"_json), DecodingError);
  EXPECT_THROW(OGPMetadata::fromJSON(JSON::array()), DecodingError);
}

TEST(ContentMetadata, EmptyObjectReadsAbsentAndWritesBothKeys) {
  const ContentMetadata read = ContentMetadata::fromJSON(JSON::object());
  EXPECT_EQ(read.bodyText, std::nullopt);
  EXPECT_EQ(read.extractedBy, std::nullopt);
  // Reading and writing are not symmetrical here: missing keys come back as explicit nulls, so an
  // empty object does not round-trip to itself.
  EXPECT_EQ(read.toJSON(), R"({"bodyText": null, "extractedBy": null})"_json);
}

TEST(ContentMetadata, KeepsAnUnknownExtractor) {
  const JSON stored = R"({"bodyText": "text", "extractedBy": "readability"})"_json;
  const ContentMetadata read = ContentMetadata::fromJSON(stored);
  // Must stop the test on failure, because the next line dereferences the optional.
  ASSERT_TRUE(read.extractedBy.has_value());
  EXPECT_TRUE(read.extractedBy->isUnknown());
  EXPECT_EQ(read.toJSON(), stored);
  // An extractor with an unfamiliar name is kept, but one that is not a string is still an error.
  EXPECT_THROW(ContentMetadata::fromJSON(R"({"extractedBy": 1})"_json), DecodingError);
}

TEST(ItemTag, BothKeysRequired) {
  const JSON good = R"({"name": "news", "origin": "manual"})"_json;
  EXPECT_EQ(ItemTag::fromJSON(good), (ItemTag{"news", TagOrigin::manual}));
  EXPECT_EQ(ItemTag::fromJSON(good).toJSON(), good);

  // Each key is tried missing, null and of the wrong type, while the other key stays valid. This
  // is stricter than OGPMetadata, which accepts missing and null.
  const JSON bad[] = {
      R"({"name": "news"})"_json,
      R"({"origin": "manual"})"_json,
      R"({"name": null, "origin": "manual"})"_json,
      R"({"name": "news", "origin": null})"_json,
      R"({"name": 3, "origin": "manual"})"_json,
      R"({"name": "news", "origin": false})"_json,
  };
  for (const auto& value : bad) {
    SCOPED_TRACE(value.dump());
    EXPECT_THROW(ItemTag::fromJSON(value), DecodingError);
  }
}

TEST(ManualTagPolicy, DropsOnlyAutoRuleTagsInOrder) {
  // Only "a" and "e" have the exact auto-rule origin and are dropped. "Auto-Rule" differs in
  // letter case, so it is an unknown origin and stays, as does "from-sync". The repeated "b" is
  // kept twice, so the filter does not remove duplicates.
  const std::vector<ItemTag> tags = {
      {"a", TagOrigin::autoRule}, {"b", TagOrigin::manual},      {"c", TagOrigin("from-sync")},
      {"b", TagOrigin::manual},   {"d", TagOrigin("Auto-Rule")}, {"e", TagOrigin::autoRule},
  };
  const std::vector<ItemTag> expected = {
      {"b", TagOrigin::manual},
      {"c", TagOrigin("from-sync")},
      {"b", TagOrigin::manual},
      {"d", TagOrigin("Auto-Rule")},
  };
  EXPECT_EQ(ManualTagPolicy::manualOnly(tags), expected);
  EXPECT_TRUE(ManualTagPolicy::manualOnly({}).empty());
  EXPECT_TRUE(ManualTagPolicy::manualOnly({{"x", TagOrigin::autoRule}}).empty());
}

}  // namespace
}  // namespace kvn
