/*
 * Checks the size, count and range limits placed on library data at three levels: raw JSON text,
 * parsed JSON values, and finished records. Most tests are tables whose rows sit exactly on a
 * limit or one step past it, so an off-by-one change in either direction shows up. Record tables
 * start from a valid object and apply one change per row, which ties a refusal to the named field.
 * The raw nesting check is also compared with a simple reference reader on random text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>

#include "KVNCore/Records/ItemMetadata.hpp"
#include "KVNCore/Records/LibraryDataLimits.hpp"
#include "KVNCore/Records/VideoAsset.hpp"

namespace kvn {
namespace {

// Builds a video with all its fields inside their bounds, so the single change a case makes
// decides the result.
VideoAsset validVideo() {
  return VideoAsset{.path = "video-pc.mp4",
                    .width = 1280,
                    .viewportHeight = 900,
                    .durationSeconds = 12.5,
                    .fps = 30,
                    .byteSize = 1'000'000,
                    .recordedAt = Date{}};
}

// Separates byte limits from character limits: 85 characters make 255 bytes and pass as a file
// name, while 86 make 258 and fail.
std::string threeByteCharacters(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "あ";  // Three UTF-8 bytes each.
  return text;
}

TEST(LibraryDataLimitsVideo, BoundsAreInclusive) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*change)(VideoAsset&);
    bool valid;
  };
  // Duration must be above 0 and at most 360. NaN needs its own row because it compares false with
  // both bounds, so a test that merely looks for values outside them would let it through. The
  // byte size limit is 512 * 1024 * 1024 = 536,870,912, itself allowed.
  const Case cases[] = {
      {"plain", [](VideoAsset&) {}, true},
      {"duration 0", [](VideoAsset& v) { v.durationSeconds = 0.0; }, false},
      {"duration negative", [](VideoAsset& v) { v.durationSeconds = -1.0; }, false},
      {"duration 360", [](VideoAsset& v) { v.durationSeconds = 360.0; }, true},
      {"duration 360.5", [](VideoAsset& v) { v.durationSeconds = 360.5; }, false},
      {"duration infinite",
       [](VideoAsset& v) { v.durationSeconds = std::numeric_limits<double>::infinity(); }, false},
      {"duration NaN",
       [](VideoAsset& v) { v.durationSeconds = std::numeric_limits<double>::quiet_NaN(); }, false},
      {"fps 0", [](VideoAsset& v) { v.fps = 0; }, false},
      {"fps 1", [](VideoAsset& v) { v.fps = 1; }, true},
      {"fps 60", [](VideoAsset& v) { v.fps = 60; }, true},
      {"fps 61", [](VideoAsset& v) { v.fps = 61; }, false},
      {"byteSize 0", [](VideoAsset& v) { v.byteSize = 0; }, true},
      {"byteSize -1", [](VideoAsset& v) { v.byteSize = -1; }, false},
      {"byteSize 512 MiB", [](VideoAsset& v) { v.byteSize = 536'870'912; }, true},
      {"byteSize 512 MiB + 1", [](VideoAsset& v) { v.byteSize = 536'870'913; }, false},
      {"width 0", [](VideoAsset& v) { v.width = 0; }, false},
      {"width 1000000", [](VideoAsset& v) { v.width = 1'000'000; }, true},
      {"width 1000001", [](VideoAsset& v) { v.width = 1'000'001; }, false},
      {"viewportHeight 0", [](VideoAsset& v) { v.viewportHeight = 0; }, false},
      {"viewportHeight 1000000", [](VideoAsset& v) { v.viewportHeight = 1'000'000; }, true},
      {"viewportHeight -5", [](VideoAsset& v) { v.viewportHeight = -5; }, false},
      {"path of 85 three-byte characters",
       [](VideoAsset& v) { v.path = threeByteCharacters(85); }, true},
      {"path of 86 three-byte characters",
       [](VideoAsset& v) { v.path = threeByteCharacters(86); }, false},
  };
  for (const auto& c : cases) {
    // A fresh video for each case keeps one change from leaking into the next.
    VideoAsset video = validVideo();
    c.change(video);
    EXPECT_EQ(LibraryDataLimits::isValid(video), c.valid) << c.name;
  }
}


// Wraps inner in depth pairs of square brackets, so nested(2, "x") gives [[x]].
std::string nested(int depth, const std::string& inner = "") {
  return std::string(depth, '[') + inner + std::string(depth, ']');
}

TEST(LibraryDataLimitsRawNesting, CountsOnlyBracketsOutsideStrings) {
  struct Case {
    const char* name;
    std::string text;
    bool safe;
  };
  // Rows built on nested(63, ...) leave one spare level, so two opening brackets counted by
  // mistake would reach 65 and be refused. An even run of backslashes before a quote lets it close
  // the string, which exposes the brackets after it; an odd run escapes the quote and keeps them
  // hidden. The limit concerns the depth reached at one moment, so 64 levels closed and opened
  // again pass, and the text need not be complete or balanced.
  const Case cases[] = {
      {"64 arrays", nested(64), true},
      {"65 arrays", nested(65), false},
      {"65 objects and arrays mixed", "{\"a\":" + nested(64) + "}", false},
      {"64 levels, then closed and reopened", nested(64) + nested(64), true},
      {"brackets inside a string", nested(63, "\"[[[[\""), true},
      {"brackets after an escaped quote in a string", nested(63, "\"\\\"[[[[\""), true},
      {"escaped backslash ends the string", nested(63, "\"\\\\\"[[]]"), false},
      {"three backslashes escape the quote", nested(63, "\"\\\\\\\"[[\""), true},
      {"four backslashes end the string", nested(63, "\"\\\\\\\\\"[[]]"), false},
      {"unclosed string hides the rest", "\"" + nested(65), true},
      {"65 closing brackets only", std::string(65, ']'), true},
      {"truncated text nesting 64", std::string(64, '['), true},
      {"truncated text nesting 65", std::string(65, '{'), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LibraryDataLimits::isRawJSONNestingSafe(std::string_view(c.text)), c.safe) << c.name;
  }
}

// The raw test skips strings from quote to quote; a byte-by-byte reading of the escapes must
// reach the same answer on any mix of quotes, backslashes and brackets.
TEST(LibraryDataLimitsRawNesting, SkipsStringsAsAByteByByteReadingDoes) {
  // The reference reader, kept simple enough to check by eye. It counts square brackets alone,
  // which suffices because the random alphabet has no curly ones.
  const auto byteByByte = [](const std::string& text) {
    std::int64_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char byte : text) {
      if (inString) {
        // The byte after a backslash is skipped whatever it is, so an escaped quote does not end
        // the string and an escaped backslash does not escape what follows it.
        if (escaped) {
          escaped = false;
        } else if (byte == '\\') {
          escaped = true;
        } else if (byte == '"') {
          inString = false;
        }
      } else if (byte == '"') {
        inString = true;
      } else if (byte == '[') {
        // The depth is raised before the comparison, so the maximum itself is allowed and the next
        // level is refused.
        if (++depth > LibraryDataLimits::maximumJSONNestingDepth) return false;
      } else if (byte == ']') {
        // Surplus closing brackets take the depth below zero and are not clamped: one closing
        // bracket followed by 65 opening ones reaches just 64 and is accepted.
        --depth;
      }
    }
    return true;
  };
  // The seed is fixed and the generator is used without a distribution, so the sequence of numbers
  // is the same on each run and a failure can be repeated.
  std::mt19937 random(64);
  // Four of the eight characters open a bracket and one closes it, so the depth tends to grow
  // outside strings. With an even mix, few texts would pass the limit.
  const std::string alphabet = "\"\\[[[[]a";
  // Texts long enough to pass the depth limit now and then.
  constexpr int kTexts = 2'000;
  // An exclusive bound: the remainder below gives lengths from 0 to 599, so empty text can occur
  // too.
  constexpr std::size_t kLongestText = 600;
  int unsafe = 0;
  for (int index = 0; index < kTexts; ++index) {
    std::string text(random() % kLongestText, ' ');
    for (char& byte : text) byte = alphabet[random() % alphabet.size()];
    const bool expected = byteByByte(text);
    if (!expected) ++unsafe;
    ASSERT_EQ(LibraryDataLimits::isRawJSONNestingSafe(std::string_view(text)), expected) << text;
  }
  // Guards the comparison against becoming one-sided. Of 2,000 texts, more than 100 and fewer than
  // 1,900 must be unsafe, otherwise agreement would say little about one of the two answers.
  EXPECT_GT(unsafe, kTexts / 20);
  EXPECT_LT(unsafe, kTexts - kTexts / 20);
}

// An object whose value walk visits exactly `count` values (count of at least 2): the object
// itself, then arrays of nulls that each stay within the container limit.
JSON objectVisiting(std::int64_t count, JSON base = JSON::object()) {
  // The object itself costs one value, which leaves count - 1 for its members.
  std::int64_t remaining = count - 1;
  for (const auto& [key, value] : base.items()) {
    (void)key;
    (void)value;
    --remaining;  // Every base member is a scalar and costs one value.
  }
  for (int index = 0; remaining > 0; ++index) {
    // One value is set aside for the array itself, and 9,999 elements keep it below the container
    // limit of 10,000. For a count of 200,000 the loop adds 19 arrays costing 10,000 each, then
    // one with 9,998 elements for the last 9,999 values. If a single value remains, an empty array
    // uses it up.
    const std::int64_t elements = std::min<std::int64_t>(remaining - 1, 9'999);
    base["filler" + std::to_string(index)] = JSON(std::vector<JSON>(elements, nullptr));
    remaining -= elements + 1;
  }
  return base;
}

TEST(LibraryDataLimitsValueWalk, BudgetsAndContainerSizes) {
  // A site object is refused without a domain, so the site cases start from this one;
  // objectVisiting takes its member off the count.
  const JSON site = JSON{{"domain", "example.com"}};
  struct Case {
    const char* name;
    bool valid;
    bool expected;
  };
  // The fillers stay within the container limit, so the 200,001 and 20,001 rows can fail on the
  // total alone. The last two rows reverse this: one container is too large while the total is far
  // below the budget.
  const Case cases[] = {
      {"item walk of 200,000 values",
       LibraryDataLimits::isValidMetadataJSONObject(objectVisiting(200'000)), true},
      {"item walk of 200,001 values",
       LibraryDataLimits::isValidMetadataJSONObject(objectVisiting(200'001)), false},
      {"site walk of 20,000 values",
       LibraryDataLimits::isValidSiteJSONObject(objectVisiting(20'000, site)), true},
      {"site walk of 20,001 values",
       LibraryDataLimits::isValidSiteJSONObject(objectVisiting(20'001, site)), false},
      {"array of 10,000",
       LibraryDataLimits::isValidMetadataJSONObject({{"a", std::vector<int>(10'000, 1)}}), true},
      {"array of 10,001",
       LibraryDataLimits::isValidMetadataJSONObject({{"a", std::vector<int>(10'001, 1)}}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.valid, c.expected) << c.name;

  // The same container limit applied to object keys. The large object is nested in a small one, so
  // the check has to hold below the top level too.
  for (const int keys : {10'000, 10'001}) {
    JSON inner = JSON::object();
    for (int i = 0; i < keys; ++i) inner["k" + std::to_string(i)] = 1;
    EXPECT_EQ(LibraryDataLimits::isValidMetadataJSONObject({{"inner", inner}}), keys == 10'000)
        << keys << " keys";
  }
}

TEST(LibraryDataLimitsValueWalk, DepthStringsKeysAndNumbers) {
  // Starts at depth 0 with a new budget on each call. The values here are few, so a refusal comes
  // from depth, length or number rules and not from the budget.
  const auto walk = [](const JSON& value) {
    std::int64_t budget = 200'000;
    return LibraryDataLimits::isValidJSONValue(value, 0, budget);
  };
  // The number 1 starts at depth 0 and each wrapping pushes it one level down, so after 64 rounds
  // it sits at depth 64. The extra array below puts it at 65.
  JSON deep = 1;
  for (int i = 0; i < 64; ++i) deep = JSON::array({deep});
  EXPECT_TRUE(walk(deep)) << "a value at depth 64";
  EXPECT_FALSE(walk(JSON::array({deep}))) << "a value at depth 65";

  // Keys and string values have separate limits: 65,536 bytes for a key, and 8 * 1024 * 1024 =
  // 8,388,608 for a value.
  EXPECT_TRUE(walk({{std::string(65'536, 'k'), 1}}));
  EXPECT_FALSE(walk({{std::string(65'537, 'k'), 1}}));
  EXPECT_TRUE(walk({{"s", std::string(8'388'608, 's')}}));
  EXPECT_FALSE(walk({{"s", std::string(8'388'609, 's')}}));
  // JSON text has no form for infinity or NaN, but a value built in memory can hold them, so the
  // walk has to refuse them itself.
  EXPECT_FALSE(walk({{"n", std::numeric_limits<double>::infinity()}}));
  EXPECT_FALSE(walk({{"n", std::numeric_limits<double>::quiet_NaN()}}));
  // Fractions, negative integers and the largest unsigned 64-bit integer must all pass, so the
  // number check may not assume a signed range.
  EXPECT_TRUE(walk({{"n", 1.5}, {"i", -3}, {"u", 18'446'744'073'709'551'615ULL}}));

  // Even a lone null costs one value, so a budget of zero refuses it.
  std::int64_t exhausted = 0;
  EXPECT_FALSE(LibraryDataLimits::isValidJSONValue(nullptr, 0, exhausted));
}

// Returns an array of identical generation objects, each with the given number of empty video
// objects. Passing 0 videos still writes the key, with an empty array.
JSON generationsWithVideos(std::size_t generations, std::size_t videos) {
  JSON generation = {{"videos", std::vector<JSON>(videos, JSON::object())}};
  return std::vector<JSON>(generations, generation);
}

TEST(LibraryDataLimitsItemObject, CountsOfRecordArrays) {
  struct Case {
    const char* name;
    JSON object;
    bool valid;
  };
  // The refused counts stay well under the general limits, so the specific rule must catch them:
  // 5,001 generations with empty video lists visit about 10,000 of the 200,000 values, and the
  // array is below 10,000 elements. A captures value that is not an array passes here, so this
  // check covers counts and not the full shape.
  const Case cases[] = {
      {"5,000 generations", {{"captures", generationsWithVideos(5'000, 0)}}, true},
      {"5,001 generations", {{"captures", generationsWithVideos(5'001, 0)}}, false},
      {"64 videos", {{"captures", generationsWithVideos(1, 64)}}, true},
      {"65 videos", {{"captures", generationsWithVideos(1, 65)}}, false},
      {"1,000 tags", {{"tags", std::vector<JSON>(1'000, JSON::object())}}, true},
      {"1,001 tags", {{"tags", std::vector<JSON>(1'001, JSON::object())}}, false},
      {"100 missed runs", {{"schedule", {{"missedRuns", std::vector<int>(100, 0)}}}}, true},
      {"101 missed runs", {{"schedule", {{"missedRuns", std::vector<int>(101, 0)}}}}, false},
      {"captures of the wrong kind are left to the decoder", {{"captures", "none"}}, true},
      {"not an object", JSON::array(), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LibraryDataLimits::isValidMetadataJSONObject(c.object), c.valid) << c.name;
  }
}

TEST(LibraryDataLimitsSiteObject, DomainSitemapAndMissedRuns) {
  struct Case {
    const char* name;
    JSON object;
    bool valid;
  };
  // The domain is required, must be text and may take up to 253 bytes. Rows about other fields use
  // the short domain d, so that the domain cannot be the cause of a refusal.
  const Case cases[] = {
      {"domain only", {{"domain", "example.com"}}, true},
      {"empty object", JSON::object(), false},
      {"without domain", {{"sitemapUrl", "https://example.com/sitemap.xml"}}, false},
      {"numeric domain", {{"domain", 5}}, false},
      {"domain of 253 bytes", {{"domain", std::string(253, 'd')}}, true},
      {"domain of 254 bytes", {{"domain", std::string(254, 'd')}}, false},
      {"sitemap URL of 65,536 bytes",
       {{"domain", "d"}, {"sitemapUrl", std::string(65'536, 'u')}}, true},
      {"sitemap URL of 65,537 bytes",
       {{"domain", "d"}, {"sitemapUrl", std::string(65'537, 'u')}}, false},
      {"101 missed runs",
       {{"domain", "d"}, {"schedule", {{"missedRuns", std::vector<int>(101, 0)}}}}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LibraryDataLimits::isValidSiteJSONObject(c.object), c.valid) << c.name;
  }
}

// Builds a valid record with one generation. Its parts are filled in because the cases below reach
// straight into them.
ItemMetadata recordWithGeneration() {
  CaptureGeneration generation;
  generation.path = "capture-1280.png";
  generation.width = 1280;
  generation.height = 4000;
  generation.scale = 2.0;
  generation.captureStatus = CaptureStatus::succeeded;
  // The tablet variant has to be present: a case dereferences variants and tablet without checking
  // either.
  generation.variants = CaptureVariants{.tablet = CaptureVariant{.path = "capture-768.png"}};
  return ItemMetadata{.schemaVersion = 1,
                      .id = "example.com-1a2b3c4d",
                      .url = "https://example.com/a",
                      .title = "Example",
                      .capture = CaptureSummary{.pcPath = "capture-1280.png"},
                      .captures = {generation}};
}

TEST(LibraryDataLimitsRecord, FieldsOfTheRecordAndItsParts) {
  struct Case {
    const char* name;
    void (*change)(ItemMetadata&);
    bool valid;
  };
  // Each change breaks or touches one limit. URLs need an http or https scheme, in either letter
  // case, and a host. Scale must be above 0 and may reach 16. Short texts such as the title stop
  // at 65,536 bytes, while body text, notes and Open Graph text are tested around 1,000,000. File
  // names are measured in bytes, as the three-byte characters show.
  const Case cases[] = {
      {"plain", [](ItemMetadata&) {}, true},
      {"schemaVersion 0", [](ItemMetadata& i) { i.schemaVersion = 0; }, false},
      {"schemaVersion -1", [](ItemMetadata& i) { i.schemaVersion = -1; }, false},
      {"id of 255 bytes", [](ItemMetadata& i) { i.id = std::string(255, 'i'); }, true},
      {"id of 256 bytes", [](ItemMetadata& i) { i.id = std::string(256, 'i'); }, false},
      {"ftp URL", [](ItemMetadata& i) { i.url = "ftp://example.com/a"; }, false},
      {"URL without host", [](ItemMetadata& i) { i.url = "https:///a"; }, false},
      {"plain words as URL", [](ItemMetadata& i) { i.url = "not a url"; }, false},
      {"upper-case scheme", [](ItemMetadata& i) { i.url = "HTTP://example.com"; }, true},
      {"title of 65,537 bytes", [](ItemMetadata& i) { i.title = std::string(65'537, 't'); },
       false},
      {"summary scale 16", [](ItemMetadata& i) { i.capture.scale = 16.0; }, true},
      {"summary scale 16.5", [](ItemMetadata& i) { i.capture.scale = 16.5; }, false},
      {"summary scale 0", [](ItemMetadata& i) { i.capture.scale = 0.0; }, false},
      {"generation width 0", [](ItemMetadata& i) { i.captures[0].width = 0; }, false},
      {"variant height 1,000,001",
       [](ItemMetadata& i) { i.captures[0].variants->tablet->height = 1'000'001; }, false},
      {"body text of 1,000,000 bytes",
       [](ItemMetadata& i) { i.content = ContentMetadata{std::string(1'000'000, 'b'), {}}; },
       true},
      {"body text of 1,000,001 bytes",
       [](ItemMetadata& i) { i.content = ContentMetadata{std::string(1'000'001, 'b'), {}}; },
       false},
      {"generation note of 1,000,001 bytes",
       [](ItemMetadata& i) { i.captures[0].note = std::string(1'000'001, 'n'); }, false},
      {"Open Graph title of 1,000,001 bytes",
       [](ItemMetadata& i) { i.captures[0].ogp = OGPMetadata{.ogTitle = std::string(1'000'001, 'o')}; },
       false},
      {"file name of 85 three-byte characters",
       [](ItemMetadata& i) { i.favicon = threeByteCharacters(85); }, true},
      {"file name of 86 three-byte characters",
       [](ItemMetadata& i) { i.favicon = threeByteCharacters(86); }, false},
      {"1,001 tags",
       [](ItemMetadata& i) { i.tags.assign(1'001, ItemTag{"t", TagOrigin::manual}); }, false},
      {"101 missed runs",
       [](ItemMetadata& i) {
         // The base record has no schedule, so one must be assigned before missedRuns can be
         // reached through it.
         i.schedule = ScheduleInfo{.rule = "0 9 * * *", .timezone = "Asia/Tokyo"};
         i.schedule->missedRuns.assign(101, Date{});
       },
       false},
      {"update etag of 65,537 bytes",
       [](ItemMetadata& i) {
         // An empty update is created first for the same reason; its etag is then the one field
         // that can be refused.
         i.update = UpdateInfo{};
         i.update->etag = std::string(65'537, 'e');
       },
       false},
  };
  for (const auto& c : cases) {
    // Rebuilt for each case, since the changes alter the record in place and would otherwise add
    // up.
    ItemMetadata item = recordWithGeneration();
    c.change(item);
    EXPECT_EQ(LibraryDataLimits::isValid(item), c.valid) << c.name;
  }
}

}  // namespace
}  // namespace kvn
