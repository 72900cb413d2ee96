#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "KVNCore/Updates/DirectUpdateFeed.hpp"

namespace kvn {
namespace {

constexpr const char* host = "kavenna.example";
constexpr const char* page = "https://kavenna.example/download.html";

std::optional<DirectUpdateFeed> decodeText(const std::string& text) {
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  try {
    return DirectUpdateFeed::decode(bytes);
  } catch (const DecodingError&) {
    return std::nullopt;
  }
}

DirectUpdateFeed feedWith(DirectUpdateFeed::Release release) {
  DirectUpdateFeed feed;
  feed.schemaVersion = 1;
  feed.product = "kavenna";
  feed.channel = "direct";
  feed.latest = std::move(release);
  return feed;
}

TEST(DirectUpdateFeed, DecodesOnlyWellFormedDocuments) {
  const std::string latest =
      R"({"version": "1.3.0", "build": 7, "minimumOS": "5.10.0", "url": "https://kavenna.example/download.html"})";
  struct Case {
    const char* name;
    std::string text;
    bool decodes;
    bool hasLatest;
  };
  const Case cases[] = {
      {"full", R"({"schemaVersion": 1, "product": "kavenna", "channel": "direct", "latest": )" +
                   latest + "}",
       true, true},
      {"no latest", R"({"schemaVersion": 1, "product": "kavenna", "channel": "direct"})", true,
       false},
      {"null latest",
       R"({"schemaVersion": 1, "product": "kavenna", "channel": "direct", "latest": null})", true,
       false},
      {"extra keys at both levels",
       R"({"schemaVersion": 1, "product": "kavenna", "channel": "direct", "notes": [1, 2],
           "latest": {"version": "1.3.0", "build": 7, "minimumOS": "5.10.0", "size": 12,
                      "url": "https://kavenna.example/download.html"}})",
       true, true},
      {"another layout version still decodes",
       R"({"schemaVersion": 2, "product": "kavenna", "channel": "direct"})", true, false},
      {"latest without build",
       R"({"schemaVersion": 1, "product": "kavenna", "channel": "direct",
           "latest": {"version": "1.3.0", "minimumOS": "5.10.0", "url": "https://kavenna.example/download.html"}})",
       false, false},
      {"build as text",
       R"({"schemaVersion": 1, "product": "kavenna", "channel": "direct",
           "latest": {"version": "1.3.0", "build": "7", "minimumOS": "5.10.0", "url": "https://kavenna.example/download.html"}})",
       false, false},
      {"build beyond 64 bits",
       R"({"schemaVersion": 1, "product": "kavenna", "channel": "direct",
           "latest": {"version": "1.3.0", "build": 18446744073709551615, "minimumOS": "5.10.0", "url": "https://kavenna.example/download.html"}})",
       false, false},
      {"version as number",
       R"({"schemaVersion": 1, "product": "kavenna", "channel": "direct",
           "latest": {"version": 1.3, "build": 7, "minimumOS": "5.10.0", "url": "https://kavenna.example/download.html"}})",
       false, false},
      {"url that is no URL",
       R"({"schemaVersion": 1, "product": "kavenna", "channel": "direct",
           "latest": {"version": "1.3.0", "build": 7, "minimumOS": "5.10.0", "url": "https://kavenna example/a b"}})",
       false, false},
      {"empty url",
       R"({"schemaVersion": 1, "product": "kavenna", "channel": "direct",
           "latest": {"version": "1.3.0", "build": 7, "minimumOS": "5.10.0", "url": ""}})",
       false, false},
      {"latest not an object",
       R"({"schemaVersion": 1, "product": "kavenna", "channel": "direct", "latest": "1.3.0"})",
       false, false},
      {"schemaVersion missing", R"({"product": "kavenna", "channel": "direct"})", false, false},
      {"schemaVersion as text", R"({"schemaVersion": "1", "product": "kavenna", "channel": "direct"})",
       false, false},
      {"product as number", R"({"schemaVersion": 1, "product": 1, "channel": "direct"})", false,
       false},
      {"top level array", R"([1, 2, 3])", false, false},
      {"truncated text", R"({"schemaVersion": 1, "product": "kav)", false, false},
      {"not JSON at all", "<html>Moved</html>", false, false},
      {"empty body", "", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::optional<DirectUpdateFeed> feed = decodeText(c.text);
    ASSERT_EQ(feed.has_value(), c.decodes);
    if (feed) EXPECT_EQ(feed->latest.has_value(), c.hasLatest);
  }
}

TEST(DirectUpdateFeed, DecodedReleaseKeepsEveryField) {
  const auto feed = decodeText(
      R"({"schemaVersion": 1, "product": "kavenna", "channel": "direct",
          "latest": {"version": "01.02.003", "build": 42, "minimumOS": "6.1.0",
                     "url": "https://kavenna.example/en/download.html"}})");
  ASSERT_TRUE(feed && feed->latest);
  EXPECT_EQ(*feed->latest, (DirectUpdateFeed::Release{"01.02.003", 42, "6.1.0",
                                                      "https://kavenna.example/en/download.html"}));
}

TEST(DirectUpdateFeed, OffersOnlyANewerReleaseThatThisSystemRuns) {
  // The running installation: version 1.2.3, build 5, on system 14.5.0.
  struct Case {
    const char* name;
    const char* version;
    std::int64_t build;
    const char* minimumOS;
    const char* currentVersion = "1.2.3";
    const char* osVersion = "14.5.0";
    bool offered;
  };
  const Case cases[] = {
      {"same version, higher build", "1.2.3", 6, "1.0.0", "1.2.3", "14.5.0", true},
      {"same version, same build", "1.2.3", 5, "1.0.0", "1.2.3", "14.5.0", false},
      {"lower version, higher build", "1.2.2", 99, "1.0.0", "1.2.3", "14.5.0", false},
      {"higher version, lower build", "1.3.0", 1, "1.0.0", "1.2.3", "14.5.0", true},
      {"higher major", "2.0.0", 1, "1.0.0", "1.2.3", "14.5.0", true},
      {"leading zeros carry no meaning", "01.02.004", 1, "1.0.0", "1.2.3", "14.5.0", true},
      {"leading zeros, same version", "001.2.03", 5, "1.0.0", "1.2.3", "14.5.0", false},
      {"build 0 of a newer version", "1.3.0", 0, "1.0.0", "1.2.3", "14.5.0", false},
      {"negative build of a newer version", "1.3.0", -4, "1.0.0", "1.2.3", "14.5.0", false},
      {"two parts", "1.3", 1, "1.0.0", "1.2.3", "14.5.0", false},
      {"four parts", "1.2.3.4", 9, "1.0.0", "1.2.3", "14.5.0", false},
      {"letter", "1.2.x", 9, "1.0.0", "1.2.3", "14.5.0", false},
      {"sign", "1.2.-3", 9, "1.0.0", "1.2.3", "14.5.0", false},
      {"plus sign", "1.3.+0", 9, "1.0.0", "1.2.3", "14.5.0", false},
      {"empty part", "1..3", 9, "1.0.0", "1.2.3", "14.5.0", false},
      {"trailing dot", "1.3.", 9, "1.0.0", "1.2.3", "14.5.0", false},
      {"space", "1.3. 0", 9, "1.0.0", "1.2.3", "14.5.0", false},
      {"full-width digit", "1.3.\xEF\xBC\x90", 9, "1.0.0", "1.2.3", "14.5.0", false},
      {"part of a million", "1.2.1000000", 9, "1.0.0", "1.2.3", "14.5.0", false},
      {"largest part", "1.2.999999", 1, "1.0.0", "1.2.3", "14.5.0", true},
      {"part beyond 64 bits", "1.2.99999999999999999999", 1, "1.0.0", "1.2.3", "14.5.0", false},
      {"current version not a version", "1.3.0", 9, "1.0.0", "1.2", "14.5.0", false},
      {"minimum not a version", "1.3.0", 9, "14", "1.2.3", "14.5.0", false},
      {"system not a version", "1.3.0", 9, "1.0.0", "1.2.3", "14.5", false},
      {"system below minimum", "1.3.0", 9, "14.0.1", "1.2.3", "14.0.0", false},
      {"system equal to minimum", "1.3.0", 9, "14.0.1", "1.2.3", "14.0.1", true},
      {"system above minimum", "1.3.0", 9, "14.9.9", "1.2.3", "15.0.0", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DirectUpdateFeed feed = feedWith({c.version, c.build, c.minimumOS, page});
    const auto offer = feed.available(c.currentVersion, 5, c.osVersion, host);
    EXPECT_EQ(offer.has_value(), c.offered);
    if (offer) EXPECT_EQ(*offer, *feed.latest);
  }
}

TEST(DirectUpdateFeed, OffersNothingFromAFeedForAnotherProductChannelOrLayout) {
  struct Case {
    const char* name;
    std::int64_t schemaVersion;
    const char* product;
    const char* channel;
  };
  const Case cases[] = {
      {"layout version 2", 2, "kavenna", "direct"},
      {"layout version 0", 0, "kavenna", "direct"},
      {"product in capitals", 1, "Kavenna", "direct"},
      {"product with a space", 1, "kavenna ", "direct"},
      {"another channel", 1, "kavenna", "store"},
      {"channel in capitals", 1, "kavenna", "DIRECT"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DirectUpdateFeed feed = feedWith({"9.0.0", 1, "1.0.0", page});
    feed.schemaVersion = c.schemaVersion;
    feed.product = c.product;
    feed.channel = c.channel;
    EXPECT_FALSE(feed.isForThisApplication());
    EXPECT_FALSE(feed.available("1.2.3", 5, "14.5.0", host));
  }
  DirectUpdateFeed withoutRelease = feedWith({"9.0.0", 1, "1.0.0", page});
  withoutRelease.latest.reset();
  EXPECT_TRUE(withoutRelease.isForThisApplication());
  EXPECT_FALSE(withoutRelease.available("1.2.3", 5, "14.5.0", host));
}

TEST(DirectUpdateFeed, OpensOnlyTheDownloadPageOverHTTPSOnTheProductHost) {
  struct Case {
    const char* url;
    bool safe;
  };
  const Case cases[] = {
      {"https://kavenna.example/download.html", true},
      {"https://kavenna.example/en/download.html", true},
      {"https://kavenna.example/%64ownload.html", true},
      {"http://kavenna.example/download.html", false},
      {"HTTPS://kavenna.example/download.html", false},
      {"ftp://kavenna.example/download.html", false},
      {"https://kavenna.example:443/download.html", false},
      {"https://kavenna.example:8443/download.html", false},
      {"https://kavenna.example/download.html?ref=feed", false},
      {"https://kavenna.example/download.html?", false},
      {"https://kavenna.example/download.html#latest", false},
      {"https://user@kavenna.example/download.html", false},
      {"https://user:secret@kavenna.example/download.html", false},
      {"https://@kavenna.example/download.html", false},
      {"https://KAVENNA.example/download.html", false},
      {"https://kavenna.example./download.html", false},
      {"https://evil.example/download.html", false},
      {"https://kavenna.example.evil.example/download.html", false},
      {"https://kavenna.example/download.html/", false},
      {"https://kavenna.example/de/download.html", false},
      {"https://kavenna.example/x/../download.html", false},
      {"https://kavenna.example/Download.html", false},
      {"https://kavenna.example/", false},
      {"https://kavenna.example", false},
      {"/download.html", false},
      {"javascript:alert(1)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(DirectUpdateFeed::isSafeReleasePageURL(c.url, host), c.safe);
    // The same test decides whether an otherwise qualifying release is offered.
    const DirectUpdateFeed feed = feedWith({"1.3.0", 1, "1.0.0", c.url});
    EXPECT_EQ(feed.available("1.2.3", 5, "14.5.0", host).has_value(), c.safe);
  }
}

}  // namespace
}  // namespace kvn
