/*
 * Checks how a capture generation, its videos and variants, and the shorter capture summary are
 * read from JSON and written back. Most tests start from a small valid object, change one key and
 * decode it, so a failure points to that key. Decoding is strict: a wrong type fails the whole
 * generation with a path to the value. Adjustments are the exception and are simply left out when
 * unreadable or without counts. Writing puts out every key, with null for what is absent.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "KVNCore/Records/CaptureGeneration.hpp"
#include "KVNCore/Records/CaptureSummary.hpp"
#include "KVNCore/Records/DecodingError.hpp"
#include "KVNCore/Records/KVNDateFormat.hpp"

namespace kvn {
namespace {

// A whole-second date and its stored text, in whatever zone the machine writes.
const Date kCapturedAt = Date(std::chrono::seconds(1'767'225'600));  // 2026-01-01T00:00:00Z

// Expected dates go through the formatter instead of being spelled out, so comparisons hold in any
// time zone.
std::string stored(Date date) { return KVNDateFormat::string(date); }

// These two keys are required. The others may be missing, so tests add only the key they are
// about.
JSON minimalGeneration() {
  return JSON{{"captureStatus", "succeeded"}, {"capturedAt", stored(kCapturedAt)}};
}

// The numbers here are all within the accepted limits, so a test can spoil one key and know that
// it caused the failure.
JSON videoJSON(const std::string& path, std::int64_t width) {
  return JSON{{"path", path},      {"width", width},           {"viewportHeight", 900},
              {"durationSeconds", 12.5}, {"fps", 30},          {"byteSize", 4096},
              {"recordedAt", stored(kCapturedAt)}};
}

// Goes through the decoder, so numbers outside the video limits throw here.
VideoAsset video(const std::string& path, std::int64_t width) {
  return VideoAsset::fromJSON(videoJSON(path, width));
}

TEST(CaptureGeneration, MinimalObjectDecodesAndWritesAll22Keys) {
  const auto generation = CaptureGeneration::fromJSON(minimalGeneration());
  EXPECT_FALSE(generation.path);
  EXPECT_FALSE(generation.scheduledFor);
  EXPECT_FALSE(generation.variants);
  EXPECT_FALSE(generation.adjustments());
  EXPECT_FALSE(generation.locked);
  EXPECT_TRUE(generation.videos.empty());
  EXPECT_EQ(generation.captureStatus, CaptureStatus::succeeded);

  const JSON encoded = generation.toJSON();
  const std::vector<std::string> keys = {
      "path",         "format",      "width",     "height",  "scale",      "captureStatus",
      "failureReason", "hash",       "changed",   "changedRatio", "scheduledFor", "capturedAt",
      "variants",     "adjustments", "content",   "ogp",     "pageDescription", "locked",
      "label",        "note",        "videos",    "ogImageFile"};
  // The exact size, together with the check of each listed key below, proves that no unlisted key
  // is written.
  ASSERT_EQ(encoded.size(), 22u);
  for (const auto& key : keys) {
    ASSERT_TRUE(encoded.contains(key)) << key;
    // These four have a value even in a minimal record, so they are checked on their own below.
    if (key == "captureStatus" || key == "capturedAt" || key == "locked" || key == "videos") {
      continue;
    }
    EXPECT_TRUE(encoded[key].is_null()) << key;
  }
  EXPECT_EQ(encoded["locked"], false);
  EXPECT_EQ(encoded["videos"], JSON::array());
  EXPECT_EQ(encoded["captureStatus"], "succeeded");
  EXPECT_EQ(encoded["capturedAt"], stored(kCapturedAt));
}

TEST(CaptureGeneration, FullRecordRoundTripsUnchanged) {
  // The comparison is exact, so nested objects must list their absent keys as null, such as "sp"
  // and "regions". The adjustment counts must add up to more than 0, here 3, or the adjustments
  // would be dropped and written as null.
  JSON object = {
      {"path", "capture-pc.png"},
      {"format", "png"},
      {"width", 2560},
      {"height", 10000},
      {"scale", 2.0},
      {"captureStatus", "failed"},
      {"failureReason", "http-error"},
      {"hash", "abc"},
      {"changed", true},
      {"changedRatio", 0.25},
      {"scheduledFor", stored(kCapturedAt - std::chrono::hours(1))},
      {"capturedAt", stored(kCapturedAt)},
      {"variants",
       {{"tablet", {{"path", "capture-tablet.png"}, {"width", 1536}, {"height", 4000},
                    {"scale", 2.0}, {"format", "png"}}},
        {"sp", nullptr}}},
      {"adjustments", {{"pc", 2}, {"tablet", 0}, {"sp", 1}, {"regions", nullptr}}},
      {"content", {{"bodyText", "text"}, {"extractedBy", "dom"}}},
      {"ogp", {{"ogTitle", "Title"}, {"ogDescription", nullptr}, {"ogImage", nullptr},
               {"ogType", nullptr}, {"ogUrl", nullptr}, {"twitterCard", nullptr},
               {"twitterTitle", nullptr}, {"twitterDescription", nullptr},
               {"twitterImage", "https://example.com/t.png"}}},
      {"pageDescription", "desc"},
      {"locked", true},
      {"label", "label"},
      {"note", "note"},
      {"videos", {videoJSON("video-pc.mp4", 1280)}},
      {"ogImageFile", "og.jpg"},
  };
  EXPECT_EQ(CaptureGeneration::fromJSON(object).toJSON(), object);
}

TEST(CaptureGeneration, AdjustmentsAreReadLeniently) {
  struct Case {
    const char* name;
    JSON adjustments;  // Null in the table means "key missing".
    bool present;
  };
  // A count of the wrong type makes the adjustments fail to decode on their own, but here that
  // only leaves them out and the generation still decodes. Counts that are all 0 are treated the
  // same as no adjustments.
  const Case cases[] = {
      {"missing", JSON(), false},
      {"null", JSON(nullptr), false},
      {"not an object", JSON("three"), false},
      {"count of the wrong type", JSON{{"pc", "x"}, {"tablet", 1}, {"sp", 0}}, false},
      {"all counts 0", JSON{{"pc", 0}, {"tablet", 0}, {"sp", 0}, {"regions", nullptr}}, false},
      {"one adjustment", JSON{{"pc", 0}, {"tablet", 1}, {"sp", 0}}, true},
  };
  for (const auto& c : cases) {
    JSON object = minimalGeneration();
    // The name decides whether the key is added, because the "missing" and "null" cases both hold
    // a JSON null.
    if (std::string(c.name) != "missing") object["adjustments"] = c.adjustments;
    const auto generation = CaptureGeneration::fromJSON(object);
    EXPECT_EQ(generation.adjustments().has_value(), c.present) << c.name;
  }
}

TEST(CaptureGeneration, WrongTypesOutsideAdjustmentsFailTheGeneration) {
  struct Case {
    const char* name;
    const char* key;
    std::optional<JSON> value;  // None removes the key.
    const char* codingPath;
  };
  // The path passed in by the caller is extended by each nested key, so a bad title inside "ogp"
  // is reported as "captures[0].ogp.ogTitle". The number 1 is not accepted as a boolean, and a
  // missing key is reported under its own name.
  const Case cases[] = {
      {"width as a string", "width", JSON("2560"), "captures[0].width"},
      {"variant width as a string", "variants", JSON{{"sp", {{"width", "390"}}}},
       "captures[0].variants.sp.width"},
      {"locked as a number", "locked", JSON(1), "captures[0].locked"},
      {"videos as an object", "videos", JSON::object(), "captures[0].videos"},
      {"ogp title as a number", "ogp", JSON{{"ogTitle", 5}}, "captures[0].ogp.ogTitle"},
      {"status missing", "captureStatus", std::nullopt, "captures[0].captureStatus"},
      {"capturedAt null", "capturedAt", JSON(nullptr), "captures[0].capturedAt"},
      {"capturedAt not a date", "capturedAt", JSON("yesterday"), "captures[0].capturedAt"},
  };
  for (const auto& c : cases) {
    JSON object = minimalGeneration();
    if (c.value) {
      object[c.key] = *c.value;
    } else {
      object.erase(c.key);
    }
    try {
      CaptureGeneration::fromJSON(object, "captures[0]");
      // Reached only when nothing was thrown. Without it, a value that is wrongly accepted would
      // pass unnoticed.
      ADD_FAILURE() << c.name << ": decoded";
    } catch (const DecodingError& error) {
      EXPECT_EQ(error.codingPath(), c.codingPath) << c.name;
    }
  }
}

TEST(CaptureGeneration, VideoOutsideLimitsFailsWithItsText) {
  struct Case {
    const char* name;
    const char* key;
    JSON value;
  };
  // Each case breaks one limit and leaves the other numbers valid. The byte size is 512 MiB plus
  // one byte.
  const Case cases[] = {
      {"fps 0", "fps", 0},
      {"duration beyond the limit", "durationSeconds", 360.5},
      {"byte size beyond the limit", "byteSize", 536'870'913},
  };
  for (const auto& c : cases) {
    JSON object = minimalGeneration();
    JSON bad = videoJSON("video-pc@2.mp4", 1280);
    bad[c.key] = c.value;
    // The valid video comes first so that the bad one has index 1, which the reported path must
    // show. That path stops at the video and does not name the key, since one text covers all of
    // its limits.
    object["videos"] = {videoJSON("video-pc.mp4", 1280), bad};
    try {
      CaptureGeneration::fromJSON(object, "captures[3]");
      ADD_FAILURE() << c.name << ": decoded";
    } catch (const DecodingError& error) {
      EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted) << c.name;
      EXPECT_EQ(error.description(), "動画メタデータの数値またはファイル参照が安全上限外です")
          << c.name;
      EXPECT_EQ(error.codingPath(), "captures[3].videos[1]") << c.name;
    }
  }
}

TEST(CaptureGeneration, VideoMissingAKeyFailsTheGeneration) {
  JSON object = minimalGeneration();
  JSON bad = videoJSON("video-pc.mp4", 1280);
  // A video that cannot be read is not skipped as bad adjustments are. It fails the whole
  // generation.
  bad.erase("recordedAt");
  object["videos"] = {bad};
  EXPECT_THROW(CaptureGeneration::fromJSON(object), DecodingError);
}

TEST(CaptureGeneration, VideoForWidthReturnsTheEarliestMatch) {
  CaptureGeneration generation;
  generation.videos = {video("video-sp.mp4", 390), video("video-pc.mp4", 1280),
                       video("video-pc@2.mp4", 1280)};
  EXPECT_EQ(generation.video(1280)->path, "video-pc.mp4");
  EXPECT_EQ(generation.video(390)->path, "video-sp.mp4");
  EXPECT_FALSE(generation.video(768));
}

TEST(CaptureGeneration, ConstructorDropsAdjustmentsWithoutCounts) {
  // Regions that are all invalid normalise to nothing and leave the count at 0.
  CaptureAdjustments empty;
  empty.setRegions({CaptureAdjustmentRegion{.x = 0, .y = 0, .width = 0, .height = 10}},
                   ResponsiveWidth::pc);
  // The checks below rely on this. With a count above 0 the adjustments would rightly be kept.
  ASSERT_EQ(empty.totalCount(), 0);
  // Adjustments are passed through the setter, which is where those without counts are dropped.
  auto make = [](std::optional<CaptureAdjustments> adjustments) {
    CaptureGeneration generation;
    generation.captureStatus = CaptureStatus::succeeded;
    generation.capturedAt = kCapturedAt;
    generation.setAdjustments(adjustments);
    return generation;
  };
  EXPECT_FALSE(make(empty).adjustments());
  EXPECT_FALSE(make(CaptureAdjustments(0, 0, 0)).adjustments());
  EXPECT_EQ(make(CaptureAdjustments(0, 0, 4)).adjustments(), CaptureAdjustments(0, 0, 4));

  CaptureGeneration generation = make(std::nullopt);
  // The constructor clamps -3 to 0, so the total is 0 and the setter stores nothing.
  generation.setAdjustments(CaptureAdjustments(-3, 0, 0));
  EXPECT_FALSE(generation.adjustments());
}

TEST(CaptureVariants, VariantForWidth) {
  // There are slots only for tablet and sp, so asking for pc gives nothing even when both are
  // filled.
  const CaptureVariants variants{.tablet = CaptureVariant{.path = "capture-tablet.png"},
                                 .sp = CaptureVariant{.path = "capture-sp.png"}};
  EXPECT_FALSE(variants.variant(ResponsiveWidth::pc));
  EXPECT_EQ(variants.variant(ResponsiveWidth::tablet)->path, "capture-tablet.png");
  EXPECT_EQ(variants.variant(ResponsiveWidth::sp)->path, "capture-sp.png");
  EXPECT_FALSE(variants.isEmpty());
  EXPECT_TRUE(CaptureVariants{}.isEmpty());
  EXPECT_EQ(CaptureVariants::fromJSON(JSON::object()), CaptureVariants{});
  // An empty value still writes both keys as null, while reading accepts an object with neither.
  EXPECT_EQ(CaptureVariants{}.toJSON(), (JSON{{"tablet", nullptr}, {"sp", nullptr}}));
}

TEST(CaptureSummary, RequiredFieldsAndRoundTrip) {
  // The status "queued" is not a known one, yet it decodes without error and is written back
  // unchanged, so reading and saving a record does not lose it.
  const JSON object = {{"pcPath", "capture-pc.png"}, {"thumbPath", "thumb.png"},
                       {"format", "webp"},           {"width", 1280},
                       {"height", 900},              {"scale", 1.5},
                       {"captureStatus", "queued"},  {"failureReason", "dns-error"},
                       {"truncated", true},          {"capturedAt", stored(kCapturedAt)}};
  const auto summary = CaptureSummary::fromJSON(object);
  EXPECT_TRUE(summary.captureStatus.isUnknown());
  EXPECT_EQ(summary.toJSON(), object);

  for (const char* key : {"captureStatus", "truncated", "capturedAt"}) {
    // Each round erases from a fresh copy, so exactly one required key is missing at a time.
    JSON missing = object;
    missing.erase(key);
    EXPECT_THROW(CaptureSummary::fromJSON(missing), DecodingError) << key;
  }
  JSON minimal = {{"captureStatus", "pending"}, {"truncated", false},
                  {"capturedAt", stored(kCapturedAt)}};
  const JSON encoded = CaptureSummary::fromJSON(minimal).toJSON();
  // Three keys go in and ten come out: the seven absent ones are written as null.
  EXPECT_EQ(encoded.size(), 10u);
  EXPECT_TRUE(encoded["pcPath"].is_null());
  EXPECT_TRUE(encoded["failureReason"].is_null());
}

}  // namespace
}  // namespace kvn
